#pragma once
// Whether the shader compiler's output goes to the standard streams. A failed build is always printed (as
// warnings); with the output piped, the info log of every stage and program that built is printed too, on
// std::cout. Off at start; process-wide.
namespace orvel::opengl
{
void PipeCompilerOutput(bool on);
bool IsCompilerOutputPiped();
} // namespace orvel::opengl
