#pragma once
// The sky renderer: the sky behind every view and probe and the light the rest of the frame receives,
// from the sky keyframer's physically based atmosphere (atmosphere.h), on the GPU through the abstract
// render platform.
//
// What it draws and fills (shaders in shaders/sky, effect "sky"; tables of atmospheretables.h):
// - per frame (PreRenderUpdate): the transmittance and multiple-scattering tables when the atmosphere
//   changed, the light table, the star buffer when the star table changed;
// - per view and frame: the sky-view table (192 x 108) of the view's camera altitude, and the view's
//   fade textures (Render2DFades);
// - the celestial background: the sky-view table behind the scene (RenderBackgroundCubemap), the stars
//   (RenderPointStars), the sun's disc (RenderSun) and the moon by its phase (RenderPlanets).
// The layouts of the textures it hands out are in shaders/common/sky_textures.glsl.
//
// Who calls what:
// - the weather renderer: construction with the environment's sky keyframer and memory interface; the
//   device-object life cycle; ReloadTextures; PreRenderUpdate once per frame; GetBaseSkyInterface and
//   SetOvercastCallback when connecting the cloud renderers; GetLightTableTexture and
//   GetIlluminationTexture every frame for the clouds and the atmospherics renderer; Render2DFades per
//   view with the keyframer's table sizes (a quarter of them, at least 8, for cube-map faces), and with
//   (-1, -1) for each face of a saved cube map; GetLocalFadeTextures for the clouds, the composite and
//   the transparency record; GetLightingQuery per view at the camera; the four celestial draws in the
//   order background, stars, sun, planets; RenderFades for its fades overlay; operator= when the weather
//   renderer is assigned;
// - the frame renderer: GetLightingQuery at the origin (id 123091035) every frame and at each view's
//   camera for the terrain and scene lights (sun, moon, ambient); RenderCelestialDisplay; GetColourTable
//   for a keyframe's colour table.
//
// Units: light as in baseskyinterface.h (radiance relative to a sun of irradiance 1 x the keyframer's
// multiplier); draws multiply it by their exposure. Positions in metres, altitudes in km.
//
// The renderer never changes the keyframer's data. Views are keyed by the device context's view id; the
// tables of a view unused for kMaxViewAgeFrames updates are freed.
#include <cstdint>
#include <map>

#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/platformtypes.h"
#include "platform/crossplatform/viewstruct.h"
#include "platform/math/vector3.h"
#include "platform/sky/atmospheretables.h"
#include "platform/sky/baseskyinterface.h"

namespace orvel::base
{
class MemoryInterface;
}

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;
}

namespace orvel::sky
{
class SkyKeyframer;

// The sky renderer's per-draw record (shaders/sky/sky_constants.glsl, block "SkyConstants").
struct SkyConstants
{
    static constexpr int bindingIndex = 21;
    float invViewProj[16];     // the view's rotation and projection, inverted (row-vector form, uploaded unchanged)
    float viewProj[16];        // the view's rotation and projection
    float sunDirection[4];     // world; w the sun's angular radius (radians)
    float moonDirection[4];    // world; w the moon's angular radius (radians)
    float sunIrradiance[4];    // rgb the sun's irradiance above the atmosphere; w the moon's irradiance factor
    float camera[4];           // x altitude km, y exposure, z maximum fade distance km, w maximum altitude km
    float depthRect[4];        // the viewport in the depth texture (x, y from the top, width, height), fractions
    float viewport[4];         // x width px, y height px, z the angle of a pixel (radians), w 1 for reversed depth
    float starParams[4];       // x local sidereal time (radians), y latitude (radians), z star size px, w daylight factor
    float tableLight[4];       // a sky-view table's light (x, 0, z) in the observer's frame; w 1 when the moonlit table is drawn
    float tableIrradiance[4];  // rgb that light's irradiance above the atmosphere
    int tableSize[4];          // x, y the size of the table written; z samples per path
    float terrainAlbedo[4];    // rgb the ground's albedo below the horizon of a sky-view table
    float tableGroundIrradiance[4]; // rgb the sky's irradiance on the ground for that table's light
};
static_assert(sizeof(SkyConstants) == 320, "SkyConstants is twenty 16-byte rows");

class BaseSkyRenderer
{
public:
    static constexpr int kMaxViewAgeFrames = 600;
    static constexpr int kSkyViewSamples = 30;

    // The renderer of `skyKeyframer`'s sky (not owned; may be null, and then it draws nothing).
    BaseSkyRenderer(SkyKeyframer* skyKeyframer, base::MemoryInterface* memoryInterface);
    virtual ~BaseSkyRenderer();
    BaseSkyRenderer(const BaseSkyRenderer&) = delete;
    // Copies the settings only (the multiple-scattering switch); the keyframer, the callback, the GPU
    // objects and the views stay this renderer's own.
    BaseSkyRenderer& operator=(const BaseSkyRenderer& other);

    // Builds the effects "sky" and "atmosphere_tables".
    static void EnsureEffectsAreBuilt(crossplatform::RenderPlatform* platform);
    virtual void RestoreDeviceObjects(crossplatform::RenderPlatform* platform);
    virtual void InvalidateDeviceObjects();
    virtual void RecompileShaders();
    // Rebuilds every table on the next frame.
    virtual void ReloadTextures();
    // Once per frame, before any view: the tables when the atmosphere changed, the light table, the stars.
    virtual void PreRenderUpdate(crossplatform::DeviceContext& ctx);

    SkyKeyframer* GetSkyKeyframer() const { return skyKeyframer; }
    // The keyframer's sky interface (null without a keyframer).
    BaseSkyInterface* GetBaseSkyInterface() const;
    // The cloud layer whose overcast the sky asks for; handed on to the keyframer.
    void SetOvercastCallback(OvercastCallback* callback);
    OvercastCallback* GetOvercastCallback() const { return overcastCallback; }

    // The light table (64 altitudes x 3 rows), filled by PreRenderUpdate; null before the first.
    crossplatform::Texture* GetLightTableTexture() const { return lightTable; }
    // The sky-view table of the view drawn last (sunlit); null before the first.
    crossplatform::Texture* GetIlluminationTexture() const;
    // The fade textures of a view (made empty for a new view; filled by Render2DFades). Never null.
    LocalFadeTextures* GetLocalFadeTextures(int viewId);

    // Fills the fade textures of the context's view: `numDistances` x `numElevations` (a size below 1 is
    // the keyframer's own) for paths from the camera out to the keyframer's maximum distance.
    virtual void Render2DFades(crossplatform::DeviceContext& ctx, int numDistances, int numElevations);
    // The celestial background. Each draws into the current target where the depth texture (null: no
    // test; sampled as multisampled when its sample count is above 0) holds the far depth, through the
    // part `depthRect` of it (a texture-coordinate rectangle x, y, width, height from its top left), with
    // `view`'s rotation and projection; colours are radiance times `exposure`.
    virtual void RenderBackgroundCubemap(crossplatform::DeviceContext& ctx, const crossplatform::ViewStruct& view,
                                         crossplatform::Texture* depthTexture, const crossplatform::Float4& depthRect,
                                         float exposure);
    // The keyframer's stars by sidereal time and latitude, dimmed by the atmosphere's transmittance and
    // by daylight (fully visible once the sun is 5.7 degrees below the horizon, gone when it is up), each a
    // square of at least `minimumStarPixelSize` (and 1) pixels holding the star's irradiance.
    virtual void RenderPointStars(crossplatform::DeviceContext& ctx, const crossplatform::ViewStruct& view,
                                  crossplatform::Texture* depthTexture, const crossplatform::Float4& depthRect,
                                  float exposure, float minimumStarPixelSize);
    // The sun's disc (angular radius 0.2725 degrees, linear limb darkening), transmitted to the camera.
    virtual void RenderSun(crossplatform::DeviceContext& ctx, const crossplatform::ViewStruct& view,
                           crossplatform::Texture* depthTexture, const crossplatform::Float4& depthRect, float exposure);
    // The moon, a Lambertian sphere lit by the sun (its phase), transmitted to the camera.
    virtual void RenderPlanets(crossplatform::DeviceContext& ctx, const crossplatform::ViewStruct& view,
                               crossplatform::Texture* depthTexture, const crossplatform::Float4& depthRect,
                               float exposure);
    // This sky has no celestial overlay (no constellation lines or grid): draws nothing.
    virtual void RenderCelestialDisplay(crossplatform::DeviceContext& ctx, float value);

    // The light at a position (metres; the altitude is z / 1000 km), computed on the CPU at once from the
    // keyframer's atmosphere at its current time: the sun's and the moon's irradiance and the sky's
    // irradiance on a horizontal surface facing up. The id keys a cache of the last answer; the result is
    // valid whenever the renderer has a keyframer.
    LightingQueryResult GetLightingQuery(int queryId, const math::Vector3& positionMetres);
    // The albedo (linear rgb) of the ground the sky-view tables show below the horizon, lit as the terrain
    // is: the sun through the air and the sky's irradiance at the ground, Lambertian. The terrain's default
    // (0.20, 0.24, 0.14) until set.
    void SetGroundAlbedo(const math::Vector3& albedo) { groundAlbedo = albedo; }
    const math::Vector3& GetGroundAlbedo() const { return groundAlbedo; }
    // One keyframe's fade tables at the ground, computed on the CPU (paths through the ground as the fade
    // textures' run): `out` receives
    // numDistances x numElevations x numTables entries of four floats, distance fastest, then elevation,
    // then table (0 loss, 1 in-scatter, 2 skylight; further tables are zero), in the layouts of the fade
    // textures, for the keyframe's haze and its time's sun. False, writing nothing, without a keyframer,
    // for an unknown keyframe, a size below 1 or no destination.
    bool GetColourTable(crossplatform::DeviceContext& ctx, unsigned keyframeUniqueId, int numDistances,
                        int numElevations, int numTables, float* out);

    // The view's fade textures as three labelled square panels ("Loss", "Inscatter", "Skylight") in the
    // pixel rectangle (x, y, width, height): side by side, or one above the other when the rectangle is
    // taller than wide. Loss shows as it is, in-scatter per unit sun and skylight four times that. A view
    // without fade textures shows the platform's "missing" pattern in each panel.
    virtual void RenderFades(crossplatform::DeviceContext& ctx, int viewId, int x, int y, int width, int height);

protected:
    struct ViewTables
    {
        crossplatform::Texture* skyView = nullptr;
        crossplatform::Texture* moonSkyView = nullptr;
        LocalFadeTextures fades;
        uint64_t skyViewKey = 0;
        uint64_t fadesKey = 0;
        bool moonDrawn = false;
        int64_t lastUsed = 0;
    };

    // The atmosphere the tables are built for: the keyframer's, with this renderer's settings.
    AtmosphereParameters CurrentAtmosphere() const;
    ViewTables& GetView(int viewId);
    void FreeView(ViewTables& v);
    // The sky's irradiance on the ground (a level surface facing up) for a light of irradiance 1 in
    // `lightDirection` (observer's frame, z up), from the atmosphere the tables are built for.
    Rgb GroundSkyIrradiance(const double lightDirection[3]) const;
    // Brings the view's sky-view tables up to date for the camera altitude; false when it cannot draw.
    bool UpdateSkyView(crossplatform::DeviceContext& ctx, ViewTables& v, float altitudeKm);
    // Fills the draw record for `view` and binds what every draw reads.
    void SetDrawConstants(crossplatform::DeviceContext& ctx, const crossplatform::ViewStruct& view,
                          crossplatform::Texture* depthTexture, const crossplatform::Float4& depthRect, float exposure,
                          float starPixelSize);
    // Draws `vertices` vertices of technique `name` with the pass for the depth texture.
    void Draw(crossplatform::DeviceContext& ctx, const char* name, crossplatform::Texture* depthTexture,
              crossplatform::Topology topology, int vertices);
    void UpdateLightTable(crossplatform::DeviceContext& ctx);
    void UpdateStars(crossplatform::DeviceContext& ctx);
    void FillCommonConstants(float altitudeKm);

    SkyKeyframer* skyKeyframer = nullptr;
    base::MemoryInterface* memoryInterface = nullptr;
    OvercastCallback* overcastCallback = nullptr;
    crossplatform::RenderPlatform* renderPlatform = nullptr;
    crossplatform::Effect* effect = nullptr;
    crossplatform::ConstantBuffer<SkyConstants> constants;
    AtmosphereTables tables;
    crossplatform::Texture* lightTable = nullptr;
    uint64_t lightTableKey = 0;
    // One texel per 32 x 32 pixel tile of the view whose background is drawn: how much of it the scene
    // left empty (shaders/sky/background_tiles.comp).
    crossplatform::Texture* backgroundTiles = nullptr;
    struct StarRecord
    {
        float rightAscension, declination, irradiance, pad;
    };
    crossplatform::StructuredBuffer<StarRecord> starBuffer;
    uint32_t starRevision = 0;
    bool starsUploaded = false;
    int starCount = 0;
    std::map<int, ViewTables> views;
    int lastViewId = -1;
    int64_t frame = 0;
    struct CachedQuery
    {
        LightingQueryResult result;
        uint64_t key = 0;
    };
    std::map<int, CachedQuery> lightingQueries;
    // Setting: multiple scattering in every table (off leaves single scattering).
    bool multipleScattering = true;
    math::Vector3 groundAlbedo{0.20f, 0.24f, 0.14f};
};
} // namespace orvel::sky
