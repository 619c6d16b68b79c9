// Anchor so that the subsystem library always has one object file.
namespace zm_base { int moduleAnchor() { return 0; } }
