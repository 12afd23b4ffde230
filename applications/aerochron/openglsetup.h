#pragma once
// What the editor asks of OpenGL, set before the QApplication exists: every GL widget's context is
// OpenGL 4.5 core with a depth and stencil buffer, and all contexts share their resources, so that the
// editor's GL widgets can use the same textures and buffers.
void SetEditorOpenGLDefaults();
