// rainbow_textures: writes the cloud renderer's rainbow lookup textures into a folder.
//
//   rainbow_textures [folder]      (default: the current folder)
//
// The files in the project's textures/ folder were made with it; the tests check that they still match.
#include "platform/crossplatform/imagefile.h"
#include "tools/rainbow/rainbowscattering.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using namespace orvel::rainbow;
    const std::string folder = argc > 1 ? argv[1] : ".";
    for (Texture t : {Texture::SCATTER, Texture::DIFFRACTION})
    {
        const TextureLayout layout = GetTextureLayout(t);
        orvel::crossplatform::ImageData image;
        image.width = layout.width;
        image.length = layout.height;
        image.format = orvel::crossplatform::RGBA_8_UNORM;
        image.texels = MakeTexture(t);
        const std::string path = folder + "/" + GetTextureFileName(t);
        if (!orvel::crossplatform::SaveImageFile(path, image))
        {
            std::fprintf(stderr, "rainbow_textures: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %d x %d\n", path.c_str(), layout.width, layout.height);
    }
    return 0;
}
