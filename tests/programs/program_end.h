#pragma once
// What the tests of the program's end and their helper program (program_end_helper.cpp) agree on.

namespace zmtest {

// Printed by the helper once its last window is gone.
inline constexpr const char* C_END_LAST_WINDOW_GONE = "zm-end: last window gone";
// The update server's host name, as the settings name it.
inline constexpr const char* C_END_ENV_HOST = "ZM_END_HOST";
// How that name is looked up: C_END_LOOKUP_STUCK or C_END_LOOKUP_SINK.
inline constexpr const char* C_END_ENV_LOOKUP = "ZM_END_LOOKUP";
// The helper's own getaddrinfo never returns for the server's name.
inline constexpr const char* C_END_LOOKUP_STUCK = "stuck";
// The system's look-up, against a name server on 127.0.0.1:53 in the helper that reads the queries
// and answers none (for a network namespace of its own whose resolv.conf names 127.0.0.1).
inline constexpr const char* C_END_LOOKUP_SINK = "sink";

} // namespace zmtest
