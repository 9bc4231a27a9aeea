// libSilentTypes: a library that describes nothing, as the status library does while its
// description is missing, for the hostwatch command's tests of empty output.
extern "C" int hostwatchSilentTestLibrary() { return 0; }
