// The byte-exact expectations of the tests are written in the DOS text form
// (code page 437 bytes, CR LF, every message on the report channel). Every run
// a test starts, in this process or as a child, inherits it; the native-text
// tests set their own environment.
#include <cstdlib>

namespace {

const bool dosTextForm = (setenv("VARNOXEL_TEXT", "dos", 1), true);

}  // namespace
