// Anchor so that the subsystem library always has one object file.
namespace zm_vault { int moduleAnchor() { return 0; } }
