// Anchor so that the subsystem library always has one object file.
namespace zm_workspace {
int moduleAnchor() {
    return 0;
}
} // namespace zm_workspace
