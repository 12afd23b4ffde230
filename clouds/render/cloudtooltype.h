#pragma once
// The cloud editing tool the editor has switched on: the frame renderer's CloudTool setting, which its
// overlays pass unchanged to the cloud renderer's tool drawing. 0 is no tool; the codes are fixed.
enum CloudToolType : int
{
    CLOUD_TOOL_NONE = 0,
    // The interactive cloud tool: pushes the clouds along the cursor's motion and lifts them.
    CLOUD_TOOL_INTERACTIVE = 1,
    // The vortex tool.
    CLOUD_TOOL_VORTEX = 2,
};
