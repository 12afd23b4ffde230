// assimp (5.2) leaks what its FBX parser had made when a file breaks off or is malformed: the reader's own
// objects, freed by nobody once it throws. The leak checker of the sanitizer build is told to leave leaks
// inside libassimp aside, so that it still reports every leak of ours.
// The same goes for the inflate state of zlib, which only assimp uses here, when a compressed array breaks off.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libassimp.so\nleak:libz.so\n";
}
