/*
 * Defining these objects in one source file fixes the order their constructors run in; the two
 * pointers are null even before those constructors run.
 */
#include "editorstatics.h"

namespace aerochron
{
orvel::base::DefaultProfiler profiler;
orvel::opengl::DeviceManager d3dManager;
QElapsedTimer elapsedTimer;
orvel::scene::Scene scene;
MouseHandler mouseHandler;
QTranslator qtTranslator;
QTranslator aerochronQtWidgetsTranslator;
QTranslator aerochronTranslator;

orvel::clouds::Environment* environment = nullptr;
orvel::fbx::FbxSceneProvider* fbxProvider = nullptr;
} // namespace aerochron
