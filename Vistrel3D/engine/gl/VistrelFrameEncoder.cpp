#include "engine/gl/VistrelFrameEncoder.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/gl/LaunchShaders.h"
#include "engine/scene/LaunchCoverage.h"

namespace {

struct DepthState {
    GLenum compare;
    GLboolean write;
    void apply() const {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(compare);
        glDepthMask(write);
    }
};

constexpr DepthState kDepthState{GL_LEQUAL, GL_TRUE};
constexpr DepthState kDepthNoWriteState{GL_LEQUAL, GL_FALSE};

// A stage with one more definition after its #version line (see VT_DEVICE_PASS and VT_FLOOR_OPEN
// in the source).
std::string variant(const std::string& source, const std::string& definition) {
    const std::string define = "#define " + definition + "\n";
    const std::size_t lineEnd = source.find('\n');
    if (source.rfind("#version", 0) != 0 || lineEnd == std::string::npos) return define + source;
    return source.substr(0, lineEnd + 1) + define + source.substr(lineEnd + 1);
}

bool isScreenTag(float tag) { return tag > 1.5f && tag < 2.5f; }

// Frames in a row into the same samples clear them once every kFramesPerClear frames. Frame g of
// such a run (g = 0 clears) marks its samples with alpha (g + 1) / 255, by which the resolve tells
// them from older ones, and maps its depth 0...1 to 0...2^-g. Scaling by a power of two leaves
// every depth comparison within the frame exactly as it was; and while the device's depth stays
// above one half, each frame lies wholly in front of what the earlier ones left.
constexpr int kFramesPerClear = 32;
constexpr float kNearestDepthInARow = 0.501f;

vistrel::LaunchPixelRect unite(vistrel::LaunchPixelRect a, vistrel::LaunchPixelRect b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width);
    const int y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

GLuint compileStage(GLenum kind, const std::string& text) {
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint linkProgram(const std::string& vertex, const std::string& fragment) {
    GLuint vs = compileStage(GL_VERTEX_SHADER, vertex);
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

void drainErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

struct VistrelFrameEncoder::Impl {
    GLuint bgPSO = 0, floorPSO = 0, devicePSO = 0;
    GLuint deviceChassisPSO = 0, deviceScreenPSO = 0, floorOpenPSO = 0, resolvePSO = 0;
    GLuint markPSO = 0;
    GLuint bgVAO = 0, floorVAO = 0, deviceVAO = 0, outlineVAO = 0;
    GLuint floorVB = 0, floorIB = 0, outlineVB = 0;
    GLuint uniformBuffer = 0;
    GLuint linearSampler = 0;

    // This context's copies of the engine's mesh and artwork, replaced only when those change.
    std::shared_ptr<const LaunchDeviceMesh> uploadedMesh;
    GLuint deviceVB = 0, deviceIB = 0;
    // deviceIB holds the triangles grouped: chassis, then screen glass (each with one tag, normal,
    // colour and roughness at all three corners), then any others.
    GLsizei chassisCount = 0, screenCount = 0, mixedCount = 0;
    std::shared_ptr<const LaunchScreenArtwork> uploadedArtwork;
    GLuint screenTexture = 0;

    std::unique_ptr<VistrelMultisampleTarget> live;

    // The last backdrop drawn for a single-sample target. It depends only on the frame's size and
    // row order and on the theme's two colours, so the frames of a clip or of the live view copy
    // it instead of shading it again.
    struct BackdropCache {
        GLuint color = 0, framebuffer = 0;
        int width = 0, height = 0;
        bool topRowFirst = false;
        vistrel::Float4 top, glow;
    } backdrop;
    // What the last frame drew over the backdrop, and where.
    struct LastFrame {
        GLuint framebuffer = 0;
        int width = 0, height = 0;
        vistrel::LaunchPixelRect drawn;
    } last;

    ~Impl() {
        for (GLuint program :
             {bgPSO, floorPSO, devicePSO, deviceChassisPSO, deviceScreenPSO, floorOpenPSO,
              resolvePSO, markPSO})
            if (program) glDeleteProgram(program);
        const std::array<GLuint, 4> arrays{bgVAO, floorVAO, deviceVAO, outlineVAO};
        glDeleteVertexArrays(static_cast<GLsizei>(arrays.size()), arrays.data());
        const std::array<GLuint, 6> buffers{floorVB,  floorIB,  uniformBuffer,
                                            deviceVB, deviceIB, outlineVB};
        glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
        glDeleteSamplers(1, &linearSampler);
        glDeleteTextures(1, &screenTexture);
        dropBackdrop();
    }

    void dropBackdrop() {
        glDeleteFramebuffers(1, &backdrop.framebuffer);
        glDeleteTextures(1, &backdrop.color);
        backdrop = {};
    }

    bool build(const LaunchShaderSource& source) {
        if (epoxy_gl_version() < 45 || epoxy_is_desktop_gl() == 0) return false;
        drainErrors();
        bgPSO = linkProgram(source.bgVertex, source.bgFragment);
        floorPSO = linkProgram(source.floorVertex, source.floorFragment);
        devicePSO = linkProgram(source.devVertex, source.devFragment);
        if (!bgPSO || !floorPSO || !devicePSO) return false;
        deviceChassisPSO = linkProgram(variant(source.devVertex, "VT_DEVICE_PASS 1"),
                                       variant(source.devFragment, "VT_DEVICE_PASS 1"));
        deviceScreenPSO = linkProgram(variant(source.devVertex, "VT_DEVICE_PASS 2"),
                                      variant(source.devFragment, "VT_DEVICE_PASS 2"));
        floorOpenPSO =
            linkProgram(source.floorVertex, variant(source.floorFragment, "VT_FLOOR_OPEN"));
        resolvePSO = linkProgram(source.resolveVertex, source.resolveFragment);
        markPSO = linkProgram(source.resolveVertex, source.markFragment);
        if (!deviceChassisPSO || !deviceScreenPSO || !floorOpenPSO || !resolvePSO || !markPSO)
            return false;

        glCreateBuffers(1, &uniformBuffer);
        glNamedBufferStorage(uniformBuffer, sizeof(LaunchUniforms), nullptr,
                             GL_DYNAMIC_STORAGE_BIT);

        const vistrel::LaunchFloorOctagons floor = vistrel::floorOctagons();
        glCreateBuffers(1, &floorVB);
        glNamedBufferStorage(floorVB, sizeof(floor.positions), floor.positions.data(), 0);
        glCreateBuffers(1, &floorIB);
        glNamedBufferStorage(floorIB, sizeof(floor.indices), floor.indices.data(), 0);

        glCreateVertexArrays(1, &bgVAO);
        glCreateVertexArrays(1, &floorVAO);
        glVertexArrayVertexBuffer(floorVAO, 0, floorVB, 0, sizeof(vistrel::Float3));
        glVertexArrayElementBuffer(floorVAO, floorIB);
        glEnableVertexArrayAttrib(floorVAO, 0);
        glVertexArrayAttribFormat(floorVAO, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(floorVAO, 0, 0);

        // Outlines in normalised device coordinates, for the resolve and the stencil marks.
        glCreateBuffers(1, &outlineVB);
        glCreateVertexArrays(1, &outlineVAO);
        glVertexArrayVertexBuffer(outlineVAO, 0, outlineVB, 0, sizeof(vistrel::Float2));
        glEnableVertexArrayAttrib(outlineVAO, 0);
        glVertexArrayAttribFormat(outlineVAO, 0, 2, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(outlineVAO, 0, 0);

        glCreateVertexArrays(1, &deviceVAO);
        struct Attribute {
            GLuint location;
            GLint components;
            GLuint offset;
        };
        constexpr std::array<Attribute, 6> attributes{{
            {0, 3, offsetof(LaunchVertex, position)},
            {1, 3, offsetof(LaunchVertex, normal)},
            {2, 2, offsetof(LaunchVertex, uv)},
            {3, 3, offsetof(LaunchVertex, color)},
            {4, 1, offsetof(LaunchVertex, matTag)},
            {5, 1, offsetof(LaunchVertex, roughness)},
        }};
        for (const Attribute& a : attributes) {
            glEnableVertexArrayAttrib(deviceVAO, a.location);
            glVertexArrayAttribFormat(deviceVAO, a.location, a.components, GL_FLOAT, GL_FALSE,
                                      a.offset);
            glVertexArrayAttribBinding(deviceVAO, a.location, 0);
        }

        glCreateSamplers(1, &linearSampler);
        glSamplerParameteri(linearSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(linearSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(linearSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(linearSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return glGetError() == GL_NO_ERROR;
    }

    // Uploads a new mesh; on failure the device pass is skipped until the next one.
    bool syncMesh(const std::shared_ptr<const LaunchDeviceMesh>& mesh) {
        if (mesh == uploadedMesh) return deviceVB != 0;
        glDeleteBuffers(1, &deviceVB);
        glDeleteBuffers(1, &deviceIB);
        deviceVB = deviceIB = 0;
        uploadedMesh = mesh;
        if (!mesh || mesh->vertices.empty() || mesh->indices.empty()) return false;
        // Surface that other boxes hide would only be shaded to be overwritten.
        const LaunchDeviceMesh drawn = vistrel::trimCoveredFaces(*mesh);
        drainErrors();
        glCreateBuffers(1, &deviceVB);
        glNamedBufferStorage(deviceVB, drawn.vertices.size() * sizeof(LaunchVertex),
                             drawn.vertices.data(), 0);
        std::vector<std::uint32_t> chassis, screen, mixed;
        const auto& v = drawn.vertices;
        // A face's own values: the specialised programs take them from one corner.
        const auto sameFace = [](const LaunchVertex& p, const LaunchVertex& q) {
            return p.normal == q.normal && p.color == q.color && p.matTag == q.matTag &&
                   p.roughness == q.roughness;
        };
        for (std::size_t i = 0; i + 2 < drawn.indices.size(); i += 3) {
            const std::uint32_t a = drawn.indices[i], b = drawn.indices[i + 1],
                                c = drawn.indices[i + 2];
            if (a >= v.size() || b >= v.size() || c >= v.size()) continue;
            const bool oneFace = sameFace(v[a], v[b]) && sameFace(v[a], v[c]);
            auto& group = !oneFace ? mixed : isScreenTag(v[a].matTag) ? screen : chassis;
            group.insert(group.end(), {a, b, c});
        }
        chassisCount = static_cast<GLsizei>(chassis.size());
        screenCount = static_cast<GLsizei>(screen.size());
        mixedCount = static_cast<GLsizei>(mixed.size());
        chassis.insert(chassis.end(), screen.begin(), screen.end());
        chassis.insert(chassis.end(), mixed.begin(), mixed.end());
        glCreateBuffers(1, &deviceIB);
        glNamedBufferStorage(deviceIB, chassis.size() * sizeof(std::uint32_t), chassis.data(), 0);
        if (glGetError() != GL_NO_ERROR || chassisCount + screenCount + mixedCount == 0) {
            glDeleteBuffers(1, &deviceVB);
            glDeleteBuffers(1, &deviceIB);
            deviceVB = deviceIB = 0;
            return false;
        }
        glVertexArrayVertexBuffer(deviceVAO, 0, deviceVB, 0, sizeof(LaunchVertex));
        glVertexArrayElementBuffer(deviceVAO, deviceIB);
        return true;
    }

    void drawBackdrop() const {
        glDisable(GL_BLEND);
        glUseProgram(bgPSO);
        glBindVertexArray(bgVAO);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    // The floor blended over what is there; the destination alpha stays, so frames are opaque.
    void drawFloor() const {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        glBindVertexArray(floorVAO);
        // The wide band where the colour only fades gets a program without the contact shadow's
        // terms, which a software rasteriser would otherwise evaluate under a mask.
        using Floor = vistrel::LaunchFloorOctagons;
        glUseProgram(floorPSO);
        glDrawElements(GL_TRIANGLES, Floor::kInnerIndexCount, GL_UNSIGNED_SHORT, nullptr);
        glUseProgram(floorOpenPSO);
        glDrawElements(GL_TRIANGLES, Floor::kIndexCount - Floor::kInnerIndexCount,
                       GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(Floor::kInnerIndexCount * sizeof(GLushort)));
        glDisable(GL_BLEND);
    }

    // The backdrop into the target's single-sample framebuffer, copied from the cache (drawn into
    // it first when size, row order or colours changed); drawn directly when there is no memory
    // for the cache. When the target still holds the previous frame, only where that frame or
    // this one (drawn) draws over the backdrop is copied. Leaves that framebuffer bound.
    void drawBackdropInto(const VistrelRenderTarget& target, const LaunchUniforms& u,
                          vistrel::LaunchPixelRect drawn) {
        const LastFrame previous = last;
        last = {target.resolveFramebuffer, target.width, target.height, drawn};
        const vistrel::Float4 top{u.topColorAndGloss.x, u.topColorAndGloss.y,
                                  u.topColorAndGloss.z, 0};
        const vistrel::Float4 glow{u.glowColorAndBright.x, u.glowColorAndBright.y,
                                   u.glowColorAndBright.z, 0};
        BackdropCache& c = backdrop;
        vistrel::LaunchPixelRect restore{0, 0, target.width, target.height};
        const bool sized = c.framebuffer && c.width == target.width && c.height == target.height;
        if (!sized || c.topRowFirst != target.topRowFirst || !(c.top == top) ||
            !(c.glow == glow)) {
            if (!sized) {
                dropBackdrop();
                drainErrors();
                glCreateTextures(GL_TEXTURE_2D, 1, &c.color);
                glTextureStorage2D(c.color, 1, GL_RGBA8, target.width, target.height);
                glCreateFramebuffers(1, &c.framebuffer);
                glNamedFramebufferTexture(c.framebuffer, GL_COLOR_ATTACHMENT0, c.color, 0);
                if (glGetError() != GL_NO_ERROR ||
                    glCheckNamedFramebufferStatus(c.framebuffer, GL_DRAW_FRAMEBUFFER) !=
                        GL_FRAMEBUFFER_COMPLETE) {
                    dropBackdrop();
                    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFramebuffer);
                    drawBackdrop();
                    last = {};
                    return;
                }
                c.width = target.width;
                c.height = target.height;
            }
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.framebuffer);
            drawBackdrop();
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
        if (!restore.empty())
            glBlitNamedFramebuffer(c.framebuffer, target.resolveFramebuffer, restore.x, restore.y,
                                   restore.x + restore.width, restore.y + restore.height,
                                   restore.x, restore.y, restore.x + restore.width,
                                   restore.y + restore.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    // This frame's tag for the stencil of the bound framebuffer: it marks pixels with the tag and
    // with the tag + 128, which no other frame since the last clear has used, so old marks need no
    // clearing until the tags run out.
    GLint nextStencilTag(VistrelSampleHistory& history) {
        glStencilMask(0xFF);
        if (history.framesInARow <= 0 || history.framesInARow >= 127) {
            const GLint zero = 0;
            glClearBufferiv(GL_STENCIL, 0, &zero);
            history.framesInARow = 0;
        }
        return ++history.framesInARow;
    }

    // Polygons in normalised device coordinates, each a fan, in one draw.
    void drawOutlines(const std::vector<std::vector<vistrel::Float2>>& outlines) {
        std::vector<vistrel::Float2> corners;
        std::vector<GLint> firsts;
        std::vector<GLsizei> counts;
        for (const auto& outline : outlines) {
            firsts.push_back(static_cast<GLint>(corners.size()));
            counts.push_back(static_cast<GLsizei>(outline.size()));
            corners.insert(corners.end(), outline.begin(), outline.end());
        }
        glNamedBufferData(outlineVB,
                          static_cast<GLsizeiptr>(corners.size() * sizeof(vistrel::Float2)),
                          corners.data(), GL_STREAM_DRAW);
        glBindVertexArray(outlineVAO);
        glMultiDrawArrays(GL_TRIANGLE_FAN, firsts.data(), counts.data(),
                          static_cast<GLsizei>(firsts.size()));
    }

    // Marks with the tag, in the bound framebuffer's stencil, the pixels whose samples the device
    // covers entirely, and leaves the stencil test set to pass everywhere else; false (nothing
    // set) when there are none.
    bool markCovered(GLint tag, const LaunchDeviceMesh& mesh, const vistrel::Float4x4& viewProj,
                     int width, int height) {
        const std::vector<std::vector<vistrel::Float2>> outlines =
            vistrel::coveredOutlines(mesh, viewProj, width, height);
        if (outlines.empty()) return false;
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, tag, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_BLEND);
        glUseProgram(markPSO);
        drawOutlines(outlines);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Tested only, not written: the floor's fragments there are dropped before shading.
        glStencilFunc(GL_NOTEQUAL, tag, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilMask(0);
        return true;
    }

    void syncArtwork(const std::shared_ptr<const LaunchScreenArtwork>& artwork) {
        if (artwork == uploadedArtwork) return;
        glDeleteTextures(1, &screenTexture);
        screenTexture = 0;
        uploadedArtwork = artwork;
        if (!artwork) return;
        drainErrors();
        glCreateTextures(GL_TEXTURE_2D, 1, &screenTexture);
        glTextureStorage2D(screenTexture, 1, GL_RGBA8, artwork->width, artwork->height);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        // Row 0 of the picture (its top) goes to t = 0, so uv (0, 0) is the top-left corner.
        glTextureSubImage2D(screenTexture, 0, 0, 0, artwork->width, artwork->height, GL_RGBA,
                            GL_UNSIGNED_BYTE, artwork->pixels.data());
        glTextureParameteri(screenTexture, GL_TEXTURE_MAX_LEVEL, 0);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &screenTexture);
            screenTexture = 0;
        }
    }
};

VistrelFrameEncoder::VistrelFrameEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VistrelFrameEncoder::~VistrelFrameEncoder() = default;

std::unique_ptr<VistrelFrameEncoder> VistrelFrameEncoder::make(const LaunchShaderSource& source) {
    auto impl = std::make_unique<Impl>();
    if (!impl->build(source)) return nullptr;
    return std::unique_ptr<VistrelFrameEncoder>(new VistrelFrameEncoder(std::move(impl)));
}

bool VistrelFrameEncoder::encodeFrame(const VistrelRenderTarget& target,
                                      const LaunchFrameSnapshot& frame, float aspect) {
    Impl& s = *impl_;

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.multisampleFramebuffer);
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    const LaunchUniforms uniforms = vistrel::makeLaunchUniforms(frame.settings, aspect);
    glNamedBufferSubData(s.uniformBuffer, 0, sizeof(uniforms), &uniforms);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, s.uniformBuffer);

    // Depth 0...1 as the projection produces it; an upper-left origin stores the top row first.
    glClipControl(target.topRowFirst ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glViewport(0, 0, target.width, target.height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_MULTISAMPLE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearDepthf(1.0f);

    const bool hasMesh = s.syncMesh(frame.deviceMesh);
    s.syncArtwork(frame.screenTexture);
    const bool composite = target.multisampleColorTexture != 0;
    VistrelSampleHistory* history = composite ? target.sampleHistory : nullptr;
    const int inARow =
        history && history->framesInARow < kFramesPerClear ? history->framesInARow : 0;

    // Only the device's part of the frame has samples worth resolving.
    vistrel::LaunchPixelRect deviceRect;
    if (composite && hasMesh)
        deviceRect = vistrel::projectedBounds(frame.deviceMesh->vertices,
                                              uniforms.viewProj * uniforms.modelMatrix,
                                              target.width, target.height, target.topRowFirst);

    if (composite) {
        // The backdrop goes into the single-sample target first: the copy then waits for nothing,
        // and the resolve can be queued while the device is still being drawn.
        glDisable(GL_DEPTH_TEST);
        s.drawBackdropInto(target, uniforms,
                           unite(deviceRect, vistrel::floorBounds(uniforms.viewProj, target.width,
                                                                  target.height,
                                                                  target.topRowFirst)));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.multisampleFramebuffer);
        // The samples receive only the device; the rest counts as transparent for the resolve.
        // The clear is not scissored: a software rasteriser then draws it sample by sample, which
        // costs more than clearing everything.
        if (!deviceRect.empty()) {
            if (inARow == 0) {
                glClearColor(0, 0, 0, 0);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            }
            glDepthRangef(0, std::ldexp(1.0f, -inARow));
            if (history) {
                const float nearest = vistrel::nearestProjectedDepth(
                    frame.deviceMesh->vertices, uniforms.viewProj * uniforms.modelMatrix);
                history->framesInARow = nearest > kNearestDepthInARow ? inARow + 1 : 0;
            }
        }
    } else {
        // The backdrop writes every sample, so the old colour is only discarded, not cleared.
        const GLenum colour = GL_COLOR_ATTACHMENT0;
        glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, 1, &colour);
        glClear(GL_DEPTH_BUFFER_BIT);
        kDepthNoWriteState.apply();
        s.drawBackdrop();
        s.drawFloor();
    }

    // Device: each group of triangles with the program specialised for it. Every rig is made of
    // closed boxes seen from outside, so a back face is always behind its own box's front: culling
    // it changes no pixel and spares shading it.
    if (hasMesh && (!composite || !deviceRect.empty())) {
        kDepthState.apply();
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glBindVertexArray(s.deviceVAO);
        glBindTextureUnit(0, s.screenTexture);
        glBindSampler(0, s.linearSampler);
        const float sampleAlpha = composite ? static_cast<float>(inARow + 1) / 255 : 1.0f;
        for (GLuint program : {s.deviceChassisPSO, s.deviceScreenPSO, s.devicePSO})
            glProgramUniform1f(program, 0, sampleAlpha);
        struct Group {
            GLuint program;
            GLsizei first, count;
        };
        const Group groups[] = {{s.deviceChassisPSO, 0, s.chassisCount},
                                {s.deviceScreenPSO, s.chassisCount, s.screenCount},
                                {s.devicePSO, s.chassisCount + s.screenCount, s.mixedCount}};
        for (const Group& group : groups) {
            if (group.count == 0) continue;
            glUseProgram(group.program);
            glDrawElements(GL_TRIANGLES, group.count, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(group.first * sizeof(std::uint32_t)));
        }
        glBindSampler(0, 0);
        glBindTextureUnit(0, 0);
        glDisable(GL_CULL_FACE);
    }

    // Resolve the samples into the single-sample target.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFramebuffer);
    if (composite) {
        // Backdrop and floor are shaded once per pixel in the multisampled passes too, so drawing
        // them here and laying the averaged device samples over them (premultiplied by coverage)
        // gives the same picture for a quarter of their sample writes.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        const vistrel::Float4x4 deviceToClip = uniforms.viewProj * uniforms.modelMatrix;
        // This frame's stencil tag (1...127), when the target has a stencil of its own.
        const GLint stencilTag = target.stencilHistory && !deviceRect.empty()
                                     ? s.nextStencilTag(*target.stencilHistory)
                                     : 0;
        const bool masked =
            stencilTag && s.markCovered(stencilTag, *frame.deviceMesh, deviceToClip,
                                        target.width, target.height);
        s.drawFloor();
        if (masked) {
            glDisable(GL_STENCIL_TEST);
            glStencilMask(0xFF);
        }
        if (!deviceRect.empty()) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(deviceRect.x, deviceRect.y, deviceRect.width, deviceRect.height);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(s.resolvePSO);
            glProgramUniform1f(s.resolvePSO, 0, static_cast<float>(inARow + 1));
            // Only pixels the device can reach: with a stencil, each box's projected outline,
            // every pixel once (the second tag of the frame marks those done); otherwise the
            // outline of the whole device, or the whole rectangle when that is unbounded.
            std::vector<std::vector<vistrel::Float2>> outlines;
            if (stencilTag)
                outlines = vistrel::boxOutlines(*frame.deviceMesh, deviceToClip, target.width,
                                                target.height);
            if (!outlines.empty()) {
                glEnable(GL_STENCIL_TEST);
                glStencilFunc(GL_NOTEQUAL, stencilTag + 128, 0xFF);
                glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
                glStencilMask(0xFF);
            } else {
                std::vector<vistrel::Float2> outline = vistrel::projectedHull(
                    frame.deviceMesh->vertices, deviceToClip, target.width, target.height);
                if (outline.size() < 3) outline = {{-1, -1}, {3, -1}, {-1, 3}};
                outlines.push_back(std::move(outline));
            }
            glBindTextureUnit(1, target.multisampleColorTexture);
            s.drawOutlines(outlines);
            glBindTextureUnit(1, 0);
            glDisable(GL_STENCIL_TEST);
            glDisable(GL_BLEND);
            glDisable(GL_SCISSOR_TEST);
        }
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.multisampleFramebuffer);
        glBlitFramebuffer(0, 0, target.width, target.height, 0, 0, target.width, target.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        s.last = {};
    }

    glUseProgram(0);
    glBindVertexArray(0);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthRangef(0, 1);
    glClearColor(0, 0, 0, 0);
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    return true;
}

VistrelMultisampleTarget* VistrelFrameEncoder::liveTarget(int width, int height) {
    auto& live = impl_->live;
    if (!live || live->width() != width || live->height() != height) {
        live.reset();
        live = VistrelMultisampleTarget::create(width, height);
    }
    return live.get();
}

bool VistrelFrameEncoder::drawFrame(const LaunchFrameSnapshot& frame, unsigned framebuffer,
                                    int width, int height) {
    if (width <= 0 || height <= 0) return false;
    VistrelMultisampleTarget* msaa = liveTarget(width, height);
    if (!msaa) return false;
    VistrelRenderTarget target{msaa->framebuffer(), framebuffer, width, height, false,
                               msaa->colorTexture()};
    target.sampleHistory = &msaa->history();
    encodeFrame(target, frame, vistrel::liveAspect(width, height));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return true;
}

std::unique_ptr<VistrelMultisampleTarget> VistrelMultisampleTarget::create(int width, int height) {
    GLint maxSize = 0, maxSamples = 0, maxWidth = 0, maxHeight = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &maxWidth);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &maxHeight);
    if (width < 1 || height < 1 || width > maxSize || height > maxSize || width > maxWidth ||
        height > maxHeight || maxSamples < 4)
        return nullptr;

    std::unique_ptr<VistrelMultisampleTarget> target(new VistrelMultisampleTarget());
    target->width_ = width;
    target->height_ = height;
    drainErrors();
    // The colour is a texture so that the resolve can read its samples.
    glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &target->color_);
    glTextureStorage2DMultisample(target->color_, 4, GL_RGBA8, width, height, GL_TRUE);
    glCreateRenderbuffers(1, &target->depth_);
    glNamedRenderbufferStorageMultisample(target->depth_, 4, GL_DEPTH_COMPONENT32F, width, height);
    glCreateFramebuffers(1, &target->framebuffer_);
    glNamedFramebufferTexture(target->framebuffer_, GL_COLOR_ATTACHMENT0, target->color_, 0);
    glNamedFramebufferRenderbuffer(target->framebuffer_, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                   target->depth_);
    if (glGetError() != GL_NO_ERROR ||
        glCheckNamedFramebufferStatus(target->framebuffer_, GL_DRAW_FRAMEBUFFER) !=
            GL_FRAMEBUFFER_COMPLETE)
        return nullptr;
    return target;
}

VistrelMultisampleTarget::~VistrelMultisampleTarget() {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &color_);
    glDeleteRenderbuffers(1, &depth_);
}
