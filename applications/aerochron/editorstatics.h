#pragma once
// The editor's objects that live for the whole process: constructed before main runs, in the order
// below, destroyed after it returns in the reverse order. The main window and the start-up share them.
#include <QElapsedTimer>
#include <QTranslator>

#include "platform/base/profilinginterface.h"
#include "platform/scene/scene.h"

namespace orvel::fbx
{
class FbxSceneProvider;
}
namespace orvel::clouds
{
class Environment;
}

namespace aerochron
{
// The CPU profiler of the GUI thread.
extern orvel::base::DefaultProfiler profiler;
// The wall clock of the frame-rate measurement.
extern QElapsedTimer elapsedTimer;
// The scene of the render views; 3D objects are loaded into it.
extern orvel::scene::Scene scene;
// Qt's texts, the dock widgets' texts and the editor's texts.
extern QTranslator qtTranslator;
extern QTranslator aerochronQtWidgetsTranslator;
extern QTranslator aerochronTranslator;

// The run's one sequence and the scene provider; both made and deleted by the main window.
extern orvel::clouds::Environment* environment;
extern orvel::fbx::FbxSceneProvider* fbxProvider;
} // namespace aerochron
