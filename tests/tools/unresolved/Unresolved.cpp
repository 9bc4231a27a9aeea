// libUnresolvedTypes: a library that needs a symbol nobody defines, for the hostwatch command's
// test that such a library is refused when it loads instead of failing when first used.
extern "C" void hostwatchTestSymbolThatNobodyDefines();

extern "C" void hostwatchUnresolvedTestLibrary() { hostwatchTestSymbolThatNobodyDefines(); }
