#pragma once
// Trying a read of outside data in a child process first.
//
// A reader of a library may stop the whole process on a file it does not expect (an internal assertion that
// calls abort, or a crash). TryReadInChild runs the read in a forked child, which ends with the read; the
// process that asked only learns how it ended. A read that ended the child by a signal, or by an exit that
// the read does not make, is refused with the reason in words, and the caller then does not read that file
// itself. The child shares nothing back: the caller reads again when the child came through.
#include <functional>
#include <string>

namespace orvel::fbx
{
// Runs `read` in a child. True when the child came through (whether `read` returned true or false); false,
// with `why` set, when the child was stopped by a signal or ended another way. The child leaves through
// _exit, so that nothing of the parent's (files, windows, buffers) is flushed or destroyed twice. When no
// child can be made, the read is not tried and true is returned: the caller reads as it would without.
bool TryReadInChild(const std::function<bool()>& read, std::string& why);
} // namespace orvel::fbx
