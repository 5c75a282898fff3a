/*
 * Paints the backdrop with one full-frame triangle, either straight into the bound framebuffer or
 * through a cached texture that is blitted into the target. drawInto refills the cache when its
 * size, row order or colours change, then copies the whole frame or just the area that the last
 * two frames drew over. That shortcut rests on the record of the last frame, so code that
 * overwrites the target by other means must call forgetLastFrame. The triangle is shaded from
 * state the caller has already bound.
 */
#include "engine/gl/VistrelBackdropPass.h"

#include "engine/gl/VistrelGlProgram.h"

namespace vistrel::gl {

BackdropPass::~BackdropPass() {
    if (bgPSO_) glDeleteProgram(bgPSO_);
    glDeleteVertexArrays(1, &bgVAO_);
    dropCache();
}

bool BackdropPass::build(const LaunchShaderSource& source) {
    bgPSO_ = linkProgram(source.bgVertex, source.bgFragment);
    if (!bgPSO_) return false;
    glCreateVertexArrays(1, &bgVAO_);
    return true;
}

void BackdropPass::dropCache() {
    glDeleteFramebuffers(1, &cache_.framebuffer);
    glDeleteTextures(1, &cache_.color);
    cache_ = {};
}

void BackdropPass::draw() const {
    glDisable(GL_BLEND);
    glUseProgram(bgPSO_);
    glBindVertexArray(bgVAO_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void BackdropPass::drawInto(const VistrelRenderTarget& target, const LaunchUniforms& u,
                            LaunchPixelRect drawn) {
    const LastFrame previous = last_;
    last_ = {target.resolveFramebuffer, target.width, target.height, drawn};
    // The fourth components are zeroed so that a change in them alone does not redraw the cache.
    const Float4 top{u.topColorAndGloss.x, u.topColorAndGloss.y, u.topColorAndGloss.z, 0};
    const Float4 glow{u.glowColorAndBright.x, u.glowColorAndBright.y, u.glowColorAndBright.z, 0};
    Cache& c = cache_;
    LaunchPixelRect restore{0, 0, target.width, target.height};
    const bool sized = c.framebuffer && c.width == target.width && c.height == target.height;
    if (!sized || c.topRowFirst != target.topRowFirst || !(c.top == top) || !(c.glow == glow)) {
        if (!sized) {
            dropCache();
            drainErrors();
            glCreateTextures(GL_TEXTURE_2D, 1, &c.color);
            glTextureStorage2D(c.color, 1, GL_RGBA8, target.width, target.height);
            glCreateFramebuffers(1, &c.framebuffer);
            glNamedFramebufferTexture(c.framebuffer, GL_COLOR_ATTACHMENT0, c.color, 0);
            if (glGetError() != GL_NO_ERROR ||
                glCheckNamedFramebufferStatus(c.framebuffer, GL_DRAW_FRAMEBUFFER) !=
                    GL_FRAMEBUFFER_COMPLETE) {
                dropCache();
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFramebuffer);
                draw();
                // With no record and an empty cache, the next call tries the allocation again and
                // restores the whole frame.
                last_ = {};
                return;
            }
            c.width = target.width;
            c.height = target.height;
        }
        // The cache has the target's size, so the caller's viewport fits it; the caller's clip
        // origin decides the row order, which is why that is compared too.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.framebuffer);
        draw();
        c.topRowFirst = target.topRowFirst;
        c.top = top;
        c.glow = glow;
    } else if (target.holdsPreviousFrame && previous.framebuffer == target.resolveFramebuffer &&
               previous.width == target.width && previous.height == target.height) {
        // The rest still shows this backdrop.
        restore = unite(previous.drawn, drawn);
    }
    // Same size and format: a software rasteriser copies the memory instead of shading it.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFramebuffer);
    // A restore of {100, 50, 300, 200} copies corners (100, 50) to (400, 250), the same in both
    // framebuffers.
    if (!restore.empty())
        glBlitNamedFramebuffer(c.framebuffer, target.resolveFramebuffer, restore.x, restore.y,
                               restore.x + restore.width, restore.y + restore.height, restore.x,
                               restore.y, restore.x + restore.width, restore.y + restore.height,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

}  // namespace vistrel::gl
