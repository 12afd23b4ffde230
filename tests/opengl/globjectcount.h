#pragma once
// Counts the GL objects that exist, for tests that check that a life cycle leaves none behind. Needs a
// current GL context. GL names are small integers handed out lowest first, so counting the names below
// a bound well past any a test takes finds every object.
#include <epoxy/gl.h>

#include <ostream>

namespace orvel::test
{
struct GLObjectCount
{
    int textures = 0, buffers = 0, samplers = 0, programs = 0, framebuffers = 0;
    bool operator==(const GLObjectCount&) const = default;
};

inline GLObjectCount CountGLObjectsBelow(GLuint bound)
{
    GLObjectCount n;
    for (GLuint name = 1; name < bound; ++name)
    {
        n.textures += glIsTexture(name) ? 1 : 0;
        n.buffers += glIsBuffer(name) ? 1 : 0;
        n.samplers += glIsSampler(name) ? 1 : 0;
        n.programs += glIsProgram(name) ? 1 : 0;
        n.framebuffers += glIsFramebuffer(name) ? 1 : 0;
    }
    return n;
}

inline std::ostream& operator<<(std::ostream& o, const GLObjectCount& n)
{
    return o << n.textures << " textures, " << n.buffers << " buffers, " << n.samplers << " samplers, " << n.programs
             << " programs, " << n.framebuffers << " framebuffers";
}
} // namespace orvel::test
