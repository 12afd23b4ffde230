#pragma once
// The scene model: our own in-memory form of the objects of FBX files, which the scene provider works on.
// Files are read into it (the importer) and written from it (the writer); tests build it directly.
//
//   fbxmath.h          vectors, the affine matrix (row vectors; translation in row 3), quaternions, dual
//                      quaternions
//   fbxtime.h          time in ticks, time modes and frame rates
//   fbxobject.h        the manager that owns every object, objects, named properties with connections and
//                      animation curves, the I/O settings ("IOSRoot")
//   fbxscene.h         scenes: axis system, unit, time mode, root node, members by kind, animation stacks;
//                      converting a scene to other axes or another unit (fbxsceneconversion.cpp)
//   fbxnode.h          nodes: hierarchy, local and geometric transforms, attribute, materials, evaluation
//   fbxnodeattribute.h attribute types (numbered as in files), null, skeleton, camera and light attributes
//   fbxgeometry.h      control points, layer elements (mapping and reference modes), meshes, shapes
//   fbxdeformer.h      skins and clusters, blend shapes and their channels, vertex caches and cache files
//   pointcache2.h      the point-cache-2 file reader
//   fbxmaterial.h      surface materials with their standard properties, file and layered textures
//   fbxanimation.h     animation stacks, layers, curve nodes and curves
//   fbxpose.h          bind and rest poses
#include "applications/aerochron/fbx/fbxanimation.h"
#include "applications/aerochron/fbx/fbxdeformer.h"
#include "applications/aerochron/fbx/fbxgeometry.h"
#include "applications/aerochron/fbx/fbxmaterial.h"
#include "applications/aerochron/fbx/fbxmath.h"
#include "applications/aerochron/fbx/fbxnode.h"
#include "applications/aerochron/fbx/fbxnodeattribute.h"
#include "applications/aerochron/fbx/fbxobject.h"
#include "applications/aerochron/fbx/fbxpose.h"
#include "applications/aerochron/fbx/fbxscene.h"
#include "applications/aerochron/fbx/fbxtime.h"
#include "applications/aerochron/fbx/pointcache2.h"
