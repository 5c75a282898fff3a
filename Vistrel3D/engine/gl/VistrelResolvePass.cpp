/*
 * Draws outline fans with two programs: one writes a frame's tag into the stencil, the other
 * blends the multisampled colour over the target. Both draws go through drawOutlines and share one
 * vertex buffer, refilled each time. A frame takes its tag from nextStencilTag before markCovered
 * and resolve use it. The methods need the context that build ran on to be current, since GL does
 * not share vertex arrays between contexts.
 */
#include "engine/gl/VistrelResolvePass.h"

#include "engine/gl/VistrelGlProgram.h"

namespace vistrel::gl {

ResolvePass::~ResolvePass() {
    for (GLuint program : {resolvePSO_, markPSO_})
        if (program) glDeleteProgram(program);
    glDeleteVertexArrays(1, &outlineVAO_);
    glDeleteBuffers(1, &outlineVB_);
}

bool ResolvePass::build(const LaunchShaderSource& source) {
    resolvePSO_ = linkProgram(source.resolveVertex, source.resolveFragment);
    markPSO_ = linkProgram(source.resolveVertex, source.markFragment);
    if (!resolvePSO_ || !markPSO_) return false;
    glCreateBuffers(1, &outlineVB_);
    glCreateVertexArrays(1, &outlineVAO_);
    glVertexArrayVertexBuffer(outlineVAO_, 0, outlineVB_, 0, sizeof(Float2));
    glEnableVertexArrayAttrib(outlineVAO_, 0);
    glVertexArrayAttribFormat(outlineVAO_, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(outlineVAO_, 0, 0);
    return true;
}

GLint ResolvePass::nextStencilTag(VistrelSampleHistory& history) {
    // The clear obeys the stencil mask, and markCovered leaves that mask at 0, so without this
    // line old marks would survive the clear.
    glStencilMask(0xFF);
    // A count of 126 gives tag 127, whose second tag is 255, the largest value 8 bits hold. A
    // count of 127 clears and starts again at tag 1.
    if (history.framesInARow <= 0 || history.framesInARow >= 127) {
        const GLint zero = 0;
        glClearBufferiv(GL_STENCIL, 0, &zero);
        history.framesInARow = 0;
    }
    return ++history.framesInARow;
}

void ResolvePass::drawOutlines(const LaunchOutlines& outlines) {
    const auto& corners = outlines.corners();
    // This replaces the storage under the same buffer name, so the vertex array's binding from
    // build stays valid.
    glNamedBufferData(outlineVB_, static_cast<GLsizeiptr>(corners.size() * sizeof(Float2)),
                      corners.data(), GL_STREAM_DRAW);
    glBindVertexArray(outlineVAO_);
    glMultiDrawArrays(GL_TRIANGLE_FAN, outlines.firsts().data(), outlines.counts().data(),
                      static_cast<GLsizei>(outlines.size()));
}

bool ResolvePass::markCovered(GLint tag, const LaunchOutlines& outlines) {
    if (outlines.empty()) return false;
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, tag, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glUseProgram(markPSO_);
    drawOutlines(outlines);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Tested only, not written: the floor's fragments there are dropped before shading.
    glStencilFunc(GL_NOTEQUAL, tag, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMask(0);
    return true;
}

void ResolvePass::resolve(GLuint multisampleColorTexture, int inARow, LaunchPixelRect deviceRect,
                          GLint stencilTag, const LaunchOutlines& outlines, bool perBox) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(deviceRect.x, deviceRect.y, deviceRect.width, deviceRect.height);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(resolvePSO_);
    glProgramUniform1f(resolvePSO_, 0, static_cast<float>(inARow + 1));
    if (perBox) {
        // The second tag of the frame marks the pixels done.
        glEnable(GL_STENCIL_TEST);
        // With tag 5, a pixel holding 0 or 5 differs from 133, so the first fan to reach it blends
        // and stores 133. A later fan overlapping there fails the test and cannot blend twice.
        glStencilFunc(GL_NOTEQUAL, stencilTag + 128, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilMask(0xFF);
    }
    glBindTextureUnit(1, multisampleColorTexture);
    drawOutlines(outlines);
    glBindTextureUnit(1, 0);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace vistrel::gl
