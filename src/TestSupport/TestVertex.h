// A vertex of the pack writer for meshes that tests build by hand: its position, its normal
// (up by default) and its first texture coordinates.
#pragma once

#include <Engine/Scene/ScenePackWriter.h>

inline ScenePackWriter::Vertex MakeVertex(float x, float y, float z, float nx = 0, float ny = 0, float nz = 1,
                                          float u = 0, float v = 0)
{
    ScenePackWriter::Vertex vertex;
    vertex.position[0] = x, vertex.position[1] = y, vertex.position[2] = z;
    vertex.normal[0] = nx, vertex.normal[1] = ny, vertex.normal[2] = nz;
    vertex.texCoords[0][0] = u, vertex.texCoords[0][1] = v;
    return vertex;
}
