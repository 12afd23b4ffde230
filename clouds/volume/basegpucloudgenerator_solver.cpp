// BaseGpuCloudGenerator: the fluid solver (SimulationStep) and its debug view
// (RenderSimulationTextures). The solver's passes are the compute shaders of shaders/gpu_clouds/solver_*;
// solver_common.glsl describes the model and the texel layouts of the nine textures.
#include "clouds/volume/basegpucloudgenerator.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// The atmosphere of the saturation function: gravity in km/s^2, the gas constant of dry air in
// kJ/(g K) (so that g / (lapse R) is dimensionless with the lapse rate in K/km), the lapse rate in K/km.
constexpr float kGravityKm = 0.00981f;
constexpr float kGasConstant = 0.000287f;
constexpr float kLapseRateKPerKm = 10.0f;
constexpr float kSecondsPerDay = 86400.0f;
// Passes of the step; solver_diffusion.comp divides the step among its passes and must agree.
constexpr int kDiffusionPasses = 12;
constexpr int kJacobiPasses = 4;

// Rounds up to whole groups of 8: 64 texels need 8 groups, 65 need 9.
int Groups(int n)
{
    return (n + 7) / 8;
}
} // namespace

// Pressure under a constant lapse rate, 100 kPa at altitude 0. The altitude must stay below
// groundTemperatureK / 10 km, where t reaches zero; beyond that pow would get a negative base and
// return NaN.
float AtmosphericPressureKPa(float groundTemperatureK, float altitudeKm)
{
    const float t = groundTemperatureK - kLapseRateKPerKm * altitudeKm;
    // The exponent is 0.00981 / (10 * 0.000287), about 3.418. With a ground of 288 K and 2 km of
    // altitude, t is 268 K and the result about 78.2 kPa.
    return 100.0f * std::pow(t / groundTemperatureK, kGravityKm / (kLapseRateKPerKm * kGasConstant));
}

float SaturationHumidity(float groundTemperatureK, float altitudeKm)
{
    const float t = groundTemperatureK - kLapseRateKPerKm * altitudeKm;
    // Since 4302.645 = 17.67 * 243.5, the exponent equals 17.67 * C / (C + 243.5) with C = t -
    // 273. At t = 273 K it is zero, and at 100 kPa the result is 0.0038.
    return (0.38016f / AtmosphericPressureKPa(groundTemperatureK, altitudeKm)) *
           std::exp(17.67f - 4302.645f / (t - 29.5f));
}

// Limits the step to 0 up to kMaxSimulationStepDays. The flag tells the caller about NaN,
// infinities and steps that are too long; a finite negative step becomes 0 without being flagged.
// outOfRange may be null.
float SimulationTimeStep(float dtDays, bool* outOfRange)
{
    bool bad = false;
    float step = dtDays;
    // NaN has to be caught first: it fails both comparisons below and would be returned unchanged.
    if (std::isnan(dtDays))
    {
        step = 0.0f;
        bad = true;
    }
    else if (dtDays > kMaxSimulationStepDays)
    {
        step = kMaxSimulationStepDays;
        bad = true;
    }
    else if (dtDays < 0.0f)
    {
        step = 0.0f;
        bad = std::isinf(dtDays);
    }
    if (outOfRange)
        *outOfRange = bad;
    return step;
}

// Moves a position by whole widths and lengths into the layer's horizontal area and leaves the
// height alone. With origin -10 and width 20, x = 35 gives floor(2.25) = 2 and lands at -5; x =
// -15 gives floor(-0.25) = -1 and lands at 5. A size of zero or less skips its axis, which also
// avoids the division.
vec3 WrapAffectorPosition(const vec3& positionKm, const vec3& originKm, float widthKm, float lengthKm)
{
    vec3 r = positionKm;
    if (widthKm > 0.0f)
        r.x -= std::floor((positionKm.x - originKm.x) / widthKm) * widthKm;
    if (lengthKm > 0.0f)
        r.y -= std::floor((positionKm.y - originKm.y) / lengthKm) * lengthKm;
    return r;
}

void BaseGpuCloudGenerator::SetSimulationConstants(GpuCloudConstants& c, const GpuCloudsParameters& p,
                                                   float dtDays, const CloudSimulationParameters& s,
                                                   int affectorCount)
{
    c.extentsKm = p.extents / 1000.0f;
    c.originKm = p.origin / 1000.0f;
    c.baseAltitudeKm = p.origin.z / 1000.0f;
    c.inverseGridDepth = 1.0f / float(p.densityGrid[2]);
    // The solver's shaders take seconds: a step of 0.001 days becomes 86.4.
    c.timeStepSeconds = dtDays * kSecondsPerDay;
    c.groundTemperatureK = p.groundTemperatureK;
    c.noisePhase = p.noisePhase;
    c.lightDirection = p.lightDirection;
    c.cloudiness = p.cloudiness;
    c.extinctions = vec2(1000.0f * p.extinctions.x, 1000.0f * p.extinctions.y);
    c.stepLength = c.inverseGridDepth * c.extentsKm.z;
    c.wrap = p.densityWrap ? 1u : 0u;
    c.solverConstant = 10.0f;
    c.layerThicknessKm = c.extentsKm.z;
    c.vorticityConfinement = s.vorticityConfinement;
    // One saturation value serves the whole layer, taken at its middle: a base at 1 km and a
    // thickness of 2 km evaluate it at 2 km.
    c.saturationHumidity =
        SaturationHumidity(c.groundTemperatureK, c.baseAltitudeKm + 0.5f * c.layerThicknessKm);
    c.viscosityTerm = 0.0181f * s.viscosity;
    // Vertical texel count relative to the horizontal one: 128 x 128 x 32 gives 0.25.
    c.gridAspect = vec3(1.0f, 1.0f, float(p.densityGrid[2]) / float(p.densityGrid[0]));
    c.affectorCount = affectorCount;
}

// The caller binds textures and constants beforehand and unbinds them afterwards; this only
// applies, dispatches and unapplies. It uses effect and renderPlatform unchecked, so
// SimulationStep tests both before its first pass. A null pass name selects pass 0.
void BaseGpuCloudGenerator::RunSolverPass(DeviceContext& ctx, const char* technique, const char* pass,
                                          const int grid[3])
{
    EffectTechnique* t = effect->GetTechniqueByName(technique);
    if (pass)
        effect->Apply(ctx, t, pass);
    else
        effect->Apply(ctx, t, 0);
    // Whole groups cover every grid size; the shaders leave the texels past the grid alone.
    renderPlatform->DispatchCompute(ctx, Groups(grid[0]), Groups(grid[1]), Groups(grid[2]));
    effect->Unapply(ctx);
}

// Advances the fluid by one step and writes the result to target. Between calls the current
// velocity sits in texture B and the current properties in texture A, and the swaps below must
// preserve that. A reset, or textures without state, fills in the initial state instead of
// advancing.
void BaseGpuCloudGenerator::SimulationStep(DeviceContext& ctx, const GpuCloudsParameters& p, Texture* target,
                                           float dt, bool reset, const CloudSimulationParameters& s,
                                           std::map<int, CloudAffector> affectors)
{
    bool outOfRange = false;
    float step = SimulationTimeStep(dt, &outOfRange);
    // Warns once per generator, as a bad step may well come back on each frame.
    if (outOfRange && !timeStepWarned)
    {
        timeStepWarned = true;
        ORVEL_WARN("Cloud simulation: a time step of " << dt << " days is out of range; the solver takes "
                                                       << step << " (at most " << kMaxSimulationStepDays
                                                       << " days a step).");
    }
    // 1.
    if (step == 0.0f && !reset)
        return;
    const int* grid = p.densityGrid;
    if (!renderPlatform || grid[0] < 1 || grid[1] < 1 || grid[2] < 1)
        return;
    // 2. Textures made afresh (first use, a device restore, a new grid size) hold no state.
    Texture* const solverTextures[] = {velocityTextureA,   velocityTextureB, divergenceTexture,
                                       pressureTextureA,   pressureTextureB, propertiesTextureA,
                                       propertiesTextureB, vorticityTexture, vorticityFieldTexture};
    for (Texture* t : solverTextures)
    {
        if (!t)
            return;
        // The nine textures share one size and format, which lets the A and B pairs swap roles
        // freely. If any was remade, the flag stays false until a later reset branch has filled
        // them, even when this call returns early.
        if (t->EnsureTexture3DSizeAndFormat(renderPlatform, grid[0], grid[1], grid[2], RGBA_32_FLOAT, true, 1,
                                            false))
            simulationStateValid = false;
    }
    // 3.
    ProfileStage profile(ctx, "Cloud Simulation");
    // 4.
    GpuCloudConstants& k = gpuCloudConstants;
    const int n = int(affectors.size());
    SetSimulationConstants(k, p, step, s, n);
    // 5. The caller's map is a copy: the wrapped positions go to the buffer only.
    if (cloudAffectors.GetCount() < n)
        cloudAffectors.RestoreDeviceObjects(renderPlatform, 2 * n, false, true);
    if (n > 0)
        if (CloudAffector* a = cloudAffectors.GetBuffer(ctx))
        {
            int i = 0;
            for (const auto& [id, affector] : affectors)
            {
                a[i] = affector;
                // Uses the origin and extents that SetSimulationConstants has just stored in
                // kilometres, so that call must come first.
                a[i].position =
                    WrapAffectorPosition(affector.position, k.originKm, k.extentsKm.x, k.extentsKm.y);
                ++i;
            }
        }
    if (!effect || !target)
        return;
    // 6.
    effect->SetConstantBuffer(ctx, &gpuCloudConstants);
    // 7.
    if (reset || !simulationStateValid)
    {
        effect->SetTexture(ctx, "inputTexture3D", target);
        effect->SetTexture(ctx, volumeNoiseTextureResource, volumeNoiseTexture);
        // Velocity is cleared in B without a swap, because the next step begins by swapping B into
        // A.
        effect->SetUnorderedAccessView(ctx, "outputTexture", velocityTextureB);
        RunSolverPass(ctx, "jacobi", "clear", grid);
        effect->UnbindTextures(ctx);

        effect->SetTexture(ctx, "inputTexture3D", target);
        effect->SetTexture(ctx, volumeNoiseTextureResource, volumeNoiseTexture);
        effect->SetUnorderedAccessView(ctx, "outputTexture", propertiesTextureB);
        RunSolverPass(ctx, "init_simulation", nullptr, grid);
        effect->UnbindTextures(ctx);
        // The properties are swapped at once, because the solver and the final copy read them from
        // A.
        std::swap(propertiesTextureA, propertiesTextureB);
        simulationStateValid = true;
        // A reset consumes the step: the solver is skipped, and step 9 shows the initial state in
        // the target straight away.
        step = 0.0f;
    }
    // 8.
    if (step != 0.0f)
    {
        // a. The velocity of the last step.
        std::swap(velocityTextureA, velocityTextureB);
        // b.
        effect->SetTexture(ctx, "inputTexture3D", velocityTextureA);
        // The first input is what gets carried, the second the velocity that carries it. Here the
        // velocity carries itself; in k. it carries the properties.
        effect->SetTexture(ctx, "inputTexture3DB", velocityTextureA);
        effect->SetUnorderedAccessView(ctx, "outputTexture", velocityTextureB);
        RunSolverPass(ctx, "advection", nullptr, grid);
        // After the swap this texture is read as input, so its write binding is released first.
        effect->SetUnorderedAccessView(ctx, "outputTexture", nullptr);
        effect->UnbindTextures(ctx);
        std::swap(velocityTextureA, velocityTextureB);
        // c.
        for (int i = 0; i < kDiffusionPasses; ++i)
        {
            // Each pass reads the result of the one before from A, writes B and swaps, so A holds
            // the newest velocity whatever the number of passes.
            effect->SetTexture(ctx, "inputTexture3D", velocityTextureA);
            effect->SetUnorderedAccessView(ctx, "outputTexture", velocityTextureB);
            RunSolverPass(ctx, "diffusion", nullptr, grid);
            std::swap(velocityTextureA, velocityTextureB);
        }
        // d.
        effect->SetTexture(ctx, "inputTexture3D", velocityTextureA);
        // The vorticity and its field must both come from the diffused velocity before the force
        // pass reads them together with that velocity.
        effect->SetUnorderedAccessView(ctx, "outputTexture", vorticityTexture);
        RunSolverPass(ctx, "vorticity", nullptr, grid);
        // e.
        effect->SetTexture(ctx, "inputTexture3D", vorticityTexture);
        effect->SetUnorderedAccessView(ctx, "outputTexture", vorticityFieldTexture);
        RunSolverPass(ctx, "vorticity_field", nullptr, grid);
        // f.
        effect->SetTexture(ctx, "inputTexture3D", velocityTextureA);
        effect->SetTexture(ctx, "inputTexture3DB", propertiesTextureA);
        effect->SetTexture(ctx, "inputTexture3DC", vorticityTexture);
        effect->SetTexture(ctx, "inputTexture3DD", vorticityFieldTexture);
        effect->SetTexture(ctx, volumeNoiseTextureResource, volumeNoiseTexture);
        effect->SetUnorderedAccessView(ctx, "outputTexture", velocityTextureB);
        cloudAffectors.Apply(ctx, effect, "cloudAffectors");
        RunSolverPass(ctx, "force", nullptr, grid);
        std::swap(velocityTextureA, velocityTextureB);
        // g.
        effect->SetTexture(ctx, "inputTexture3D", velocityTextureA);
        effect->SetUnorderedAccessView(ctx, "outputTexture", divergenceTexture);
        RunSolverPass(ctx, "divergence", nullptr, grid);
        // h.
        k.jacobiWeightA = 1.0f;
        k.jacobiWeightB = 1.0f;
        // The weights changed after the buffer was set in step 6, so it is set again before the
        // pressure passes.
        effect->SetConstantBuffer(ctx, &gpuCloudConstants);
        // i.
        for (int i = 0; i < kJacobiPasses; ++i)
        {
            effect->SetTexture(ctx, "inputTexture3D", pressureTextureA);
            effect->SetTexture(ctx, "inputTexture3DB", divergenceTexture);
            effect->SetUnorderedAccessView(ctx, "outputTexture", pressureTextureB);
            // The first of the four passes only clears, so the pressure starts afresh in each step
            // and three iterations follow. The last swap leaves the newest pressure in A.
            RunSolverPass(ctx, "jacobi", i == 0 ? "clear" : "iterate", grid);
            std::swap(pressureTextureA, pressureTextureB);
        }
        // j. The projected velocity stays in velocity B.
        effect->SetTexture(ctx, "inputTexture3D", velocityTextureA);
        effect->SetTexture(ctx, "inputTexture3DB", pressureTextureA);
        // No swap follows: B is where the next step looks for the velocity, and k. reads it there
        // too.
        effect->SetUnorderedAccessView(ctx, "outputTexture", velocityTextureB);
        RunSolverPass(ctx, "subtract_gradient", nullptr, grid);
        effect->UnbindTextures(ctx);
        // k.
        effect->SetTexture(ctx, "inputTexture3D", propertiesTextureA);
        effect->SetTexture(ctx, "inputTexture3DB", velocityTextureB);
        effect->SetUnorderedAccessView(ctx, "outputTexture", propertiesTextureB);
        RunSolverPass(ctx, "advection", nullptr, grid);
        effect->SetUnorderedAccessView(ctx, "outputTexture", nullptr);
        std::swap(propertiesTextureA, propertiesTextureB);
        // l.
        effect->SetTexture(ctx, "inputTexture3D", propertiesTextureA);
        effect->SetUnorderedAccessView(ctx, "outputTexture", propertiesTextureB);
        effect->SetTexture(ctx, volumeNoiseTextureResource, volumeNoiseTexture);
        cloudAffectors.Apply(ctx, effect, "cloudAffectors");
        RunSolverPass(ctx, "cloud_update", nullptr, grid);
        effect->SetUnorderedAccessView(ctx, "outputTexture", nullptr);
        std::swap(propertiesTextureA, propertiesTextureB);
    }
    // 9.
    effect->SetTexture(ctx, "inputTexture3D", propertiesTextureA);
    // The reset branch may have bound target as an input; its textures were unbound there, so
    // target can now be written.
    effect->SetUnorderedAccessView(ctx, targetTextureResource, target);
    RunSolverPass(ctx, "simulated_to_target", nullptr, grid);
    effect->UnbindTextures(ctx);
    // 10. The profile stage closes as it goes.
}

// Draws the solver's textures as they stand after the swaps. After a full step the newest pressure
// is under P, the current velocity under V,d 2 and the current properties under props; their
// partners hold the previous pass.
void BaseGpuCloudGenerator::RenderSimulationTextures(DeviceContext& ctx, int x, int y, int width, int height)
{
    if (!renderPlatform)
        return;
    // Four columns and three rows of square tiles with 8-pixel gaps, as large as the rectangle holds.
    constexpr int kGap = 8;
    // The tighter direction decides. A rectangle of 832 x 400 allows (832 - 24) / 4 = 202 across
    // but (400 - 16) / 3 = 128 down, so tiles are 128 wide. A rectangle too small for one pixel
    // per tile draws nothing.
    const int size = std::min((width - 3 * kGap) / 4, (height - 2 * kGap) / 3);
    if (size < 1)
        return;
    struct Tile
    {
        Texture* texture;
        const char* label;
        Float4 multiplier;
        int row, column;
    };
    const Float4 hundred{100.0f, 100.0f, 100.0f, 100.0f}, one{1.0f, 1.0f, 1.0f, 1.0f};
    // Scales chosen per channel to bring values into visible range: the first three velocity
    // channels grow by 100 and the fourth is kept; the third property is divided by 500, so 250
    // shows as 0.5, and the fourth is blanked.
    const Float4 velocity{100.0f, 100.0f, 100.0f, 1.0f}, properties{1.0f, 1.0f, 1.0f / 500.0f, 0.0f};
    const Tile tiles[] = {
        {divergenceTexture, "div(V)", hundred, 0, 0},
        {pressureTextureA, "P", hundred, 0, 1},
        {pressureTextureB, "P2", hundred, 0, 2},
        {velocityTextureA, "V,d", velocity, 1, 0},
        {velocityTextureB, "V,d 2", velocity, 1, 1},
        {vorticityTexture, "vorticity", one, 1, 2},
        {vorticityFieldTexture, "vorticity field", one, 1, 3},
        {propertiesTextureA, "props", properties, 2, 0},
        {propertiesTextureB, "props 2", properties, 2, 1},
        {volumeNoiseTexture, "vol Noise", one, 2, 2},
    };
    const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    const float background[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    for (const Tile& t : tiles)
    {
        // With tiles of 128, row 1 and column 2 start at x + 272 and y + 136. The label is printed
        // after the texture so that it lies on top.
        const int tx = x + t.column * (size + kGap), ty = y + t.row * (size + kGap);
        renderPlatform->DrawTexture(ctx, tx, ty, size, size, t.texture, t.multiplier);
        renderPlatform->Print(ctx, tx, ty, t.label, yellow, background);
    }
}
} // namespace orvel::clouds
