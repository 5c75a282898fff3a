#include "engine/gl/VistrelFloorPass.h"

#include <array>

#include "engine/gl/VistrelGlProgram.h"
#include "engine/scene/LaunchGeometry.h"

namespace vistrel::gl {

FloorPass::~FloorPass() {
    for (GLuint program : {program_, openProgram_})
        if (program) glDeleteProgram(program);
    glDeleteVertexArrays(1, &vertexArray_);
    const std::array<GLuint, 2> buffers{vertices_, indices_};
    glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
}

bool FloorPass::build(const LaunchShaderSource& source) {
    program_ = linkProgram(source.floorVertex, source.floorFragment);
    if (!program_) return false;
    openProgram_ = linkProgram(source.floorVertex, variant(source.floorFragment, "VT_FLOOR_OPEN"));
    if (!openProgram_) return false;

    const LaunchFloorOctagons floor = floorOctagons();
    glCreateBuffers(1, &vertices_);
    glNamedBufferStorage(vertices_, sizeof(floor.positions), floor.positions.data(), 0);
    glCreateBuffers(1, &indices_);
    glNamedBufferStorage(indices_, sizeof(floor.indices), floor.indices.data(), 0);
    glCreateVertexArrays(1, &vertexArray_);
    glVertexArrayVertexBuffer(vertexArray_, 0, vertices_, 0, sizeof(Float3));
    glVertexArrayElementBuffer(vertexArray_, indices_);
    glEnableVertexArrayAttrib(vertexArray_, 0);
    glVertexArrayAttribFormat(vertexArray_, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vertexArray_, 0, 0);
    return true;
}

void FloorPass::draw() const {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    glBindVertexArray(vertexArray_);
    using Floor = LaunchFloorOctagons;
    glUseProgram(program_);
    glDrawElements(GL_TRIANGLES, Floor::kInnerIndexCount, GL_UNSIGNED_SHORT, nullptr);
    glUseProgram(openProgram_);
    glDrawElements(GL_TRIANGLES, Floor::kIndexCount - Floor::kInnerIndexCount, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(Floor::kInnerIndexCount * sizeof(GLushort)));
    glDisable(GL_BLEND);
}

}  // namespace vistrel::gl
