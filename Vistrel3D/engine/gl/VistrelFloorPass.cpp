/*
 * Blends a fixed floor mesh, uploaded once by build, over the bound framebuffer. draw splits the
 * index list between two programs at kInnerIndexCount, while drawClear draws the inner part alone
 * with a third. Depth, stencil, viewport and uniforms are the caller's to set before either call.
 */
#include "engine/gl/VistrelFloorPass.h"

#include <array>

#include "engine/gl/VistrelGlProgram.h"
#include "engine/scene/LaunchGeometry.h"

namespace vistrel::gl {

FloorPass::~FloorPass() {
    for (GLuint program : {floorPSO_, floorOpenPSO_, floorClearPSO_})
        if (program) glDeleteProgram(program);
    glDeleteVertexArrays(1, &floorVAO_);
    const std::array<GLuint, 2> buffers{floorVB_, floorIB_};
    glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
}

bool FloorPass::build(const LaunchShaderSource& source) {
    floorPSO_ = linkProgram(source.floorVertex, source.floorFragment);
    if (!floorPSO_) return false;
    floorOpenPSO_ = linkProgram(source.floorVertex, variant(source.floorFragment, "VT_FLOOR_OPEN"));
    if (!floorOpenPSO_) return false;
    floorClearPSO_ =
        linkProgram(source.floorVertex, variant(source.floorFragment, "VT_FLOOR_CLEAR"));
    if (!floorClearPSO_) return false;

    const LaunchFloorOctagons floor = floorOctagons();
    glCreateBuffers(1, &floorVB_);
    // sizeof gives the byte count here because the arrays hold their elements inline; a vector
    // would need size() times the element size.
    glNamedBufferStorage(floorVB_, sizeof(floor.positions), floor.positions.data(), 0);
    glCreateBuffers(1, &floorIB_);
    glNamedBufferStorage(floorIB_, sizeof(floor.indices), floor.indices.data(), 0);
    glCreateVertexArrays(1, &floorVAO_);
    glVertexArrayVertexBuffer(floorVAO_, 0, floorVB_, 0, sizeof(Float3));
    glVertexArrayElementBuffer(floorVAO_, floorIB_);
    glEnableVertexArrayAttrib(floorVAO_, 0);
    glVertexArrayAttribFormat(floorVAO_, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(floorVAO_, 0, 0);
    return true;
}

void FloorPass::draw() const {
    glEnable(GL_BLEND);
    // Colour 0.2 with alpha 0.25 over 0.8 gives 0.05 + 0.6 = 0.65, while the zero and one factors
    // keep the destination alpha.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
    glBindVertexArray(floorVAO_);
    using Floor = LaunchFloorOctagons;
    glUseProgram(floorPSO_);
    glDrawElements(GL_TRIANGLES, Floor::kInnerIndexCount, GL_UNSIGNED_SHORT, nullptr);
    glUseProgram(floorOpenPSO_);
    // The inner triangles must come first in the index buffer, since this range starts right after
    // them, at two bytes per index.
    glDrawElements(GL_TRIANGLES, Floor::kIndexCount - Floor::kInnerIndexCount, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(Floor::kInnerIndexCount * sizeof(GLushort)));
    glDisable(GL_BLEND);
}

void FloorPass::drawClear() const {
    glEnable(GL_BLEND);
    // The same factors serve colour and alpha: alpha 0.5 laid over 0.5 gives 0.5 + 0.25 = 0.75.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glBindVertexArray(floorVAO_);
    glUseProgram(floorClearPSO_);
    glDrawElements(GL_TRIANGLES, LaunchFloorOctagons::kInnerIndexCount, GL_UNSIGNED_SHORT, nullptr);
    glDisable(GL_BLEND);
}

}  // namespace vistrel::gl
