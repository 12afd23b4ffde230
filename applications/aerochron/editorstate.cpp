/*
 * One record serves the whole process; a reset assigns over it, so references already handed out
 * stay valid.
 */
#include "editorstate.h"

namespace
{
EditorState state;
}

EditorState& GetEditorState()
{
    return state;
}

void ResetEditorState()
{
    state = EditorState();
}
