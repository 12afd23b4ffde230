#pragma once
// The editor's objects that live for the whole process: constructed before main runs, in the order
// below, destroyed after it returns in the reverse order. The main window and the start-up share them.
#include <QElapsedTimer>
#include <QTranslator>

#include "mousehandler.h"
#include "platform/base/profilinginterface.h"
#include "renderview/devicemanager.h"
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
// The GPU device of the render views; initialised by the main window, shut down by its destructor.
extern orvel::opengl::DeviceManager d3dManager;
// The wall clock of the frame-rate measurement.
extern QElapsedTimer elapsedTimer;
// The scene of the render views; 3D objects are loaded into it.
extern orvel::scene::Scene scene;
// Owns the camera and turns mouse input in the render view into camera motion.
extern MouseHandler mouseHandler;
// Qt's texts, the dock widgets' texts and the editor's texts.
extern QTranslator qtTranslator;
extern QTranslator aerochronQtWidgetsTranslator;
extern QTranslator aerochronTranslator;

// The run's one sequence and the scene provider; both made and deleted by the main window.
extern orvel::clouds::Environment* environment;
extern orvel::fbx::FbxSceneProvider* fbxProvider;
} // namespace aerochron
