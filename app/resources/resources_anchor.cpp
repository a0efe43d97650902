// Anchors the built-in asset resources in a library of their own.
namespace qor {
int resourcesAnchor() {
    return 0;
}
} // namespace qor
