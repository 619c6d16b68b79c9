// Anchor so that the subsystem library always has one object file.
namespace zm_link { int moduleAnchor() { return 0; } }
