#include "editorstatics.h"

namespace aerochron
{
orvel::base::DefaultProfiler profiler;
QElapsedTimer elapsedTimer;
orvel::scene::Scene scene;
QTranslator qtTranslator;
QTranslator aerochronQtWidgetsTranslator;
QTranslator aerochronTranslator;

orvel::clouds::Environment* environment = nullptr;
orvel::fbx::FbxSceneProvider* fbxProvider = nullptr;
} // namespace aerochron
