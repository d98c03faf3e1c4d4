// The environment every run a test starts inherits, in this process or as a
// child. The byte-exact expectations are written in the DOS text form (code
// page 437 bytes, CR LF, every message on the report channel); the native-text
// tests set their own. No configuration file of the user's reaches a run: the
// tests that want one set XDG_CONFIG_HOME themselves. It points below /proc,
// where nobody can create it: a program that makes its folders there (wine
// does, for its menus) must not make "/nonexistent" exist for later tests.
#include <cstdlib>

namespace {

const bool environmentSet = (setenv("VARNOXEL_TEXT", "dos", 1),
                             setenv("XDG_CONFIG_HOME", "/proc/varnoxel-tests/no-configuration", 1), true);

}  // namespace
