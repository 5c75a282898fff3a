/*
 * Keeps one context's GL copies of a mesh and a screen picture, and draws the mesh in up to three
 * indexed calls from a single index buffer. syncMesh sorts the triangles into groups and records
 * the counts that draw turns into byte offsets, so buffer layout and counts must change together.
 * Both sync methods compare pointers, not contents, so a mesh or picture edited in place goes
 * unnoticed. build has to succeed first, because syncMesh attaches its buffers to the vertex array
 * made there, and draw needs a syncMesh that returned true.
 */
#include "engine/gl/VistrelDevicePass.h"

#include <array>
#include <cstdint>
#include <vector>

#include "engine/gl/VistrelGlProgram.h"

namespace vistrel::gl {
namespace {

bool isScreenTag(float tag) { return tag > 1.5f && tag < 2.5f; }

}  // namespace

// GL deletes act on the current context, so the one that made these objects must be current here.
DevicePass::~DevicePass() {
    for (GLuint program : {devicePSO_, deviceChassisPSO_, deviceScreenPSO_})
        if (program) glDeleteProgram(program);
    glDeleteVertexArrays(1, &deviceVAO_);
    const std::array<GLuint, 2> buffers{deviceVB_, deviceIB_};
    glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    glDeleteSamplers(1, &linearSampler_);
    glDeleteTextures(1, &screenTexture_);
}

bool DevicePass::build(const LaunchShaderSource& source) {
    devicePSO_ = linkProgram(source.devVertex, source.devFragment);
    if (!devicePSO_) return false;
    deviceChassisPSO_ = linkProgram(variant(source.devVertex, "VT_DEVICE_PASS 1"),
                                    variant(source.devFragment, "VT_DEVICE_PASS 1"));
    deviceScreenPSO_ = linkProgram(variant(source.devVertex, "VT_DEVICE_PASS 2"),
                                   variant(source.devFragment, "VT_DEVICE_PASS 2"));
    if (!deviceChassisPSO_ || !deviceScreenPSO_) return false;

    glCreateVertexArrays(1, &deviceVAO_);
    struct Attribute {
        GLuint location;
        GLint components;
        GLuint offset;
    };
    // The locations must match the inputs of the vertex stage. All six read from binding 0, so one
    // interleaved buffer feeds them; syncMesh supplies it later.
    constexpr std::array<Attribute, 6> attributes{{
        {0, 3, offsetof(LaunchVertex, position)},
        {1, 3, offsetof(LaunchVertex, normal)},
        {2, 2, offsetof(LaunchVertex, uv)},
        {3, 3, offsetof(LaunchVertex, color)},
        {4, 1, offsetof(LaunchVertex, matTag)},
        {5, 1, offsetof(LaunchVertex, roughness)},
    }};
    for (const Attribute& a : attributes) {
        glEnableVertexArrayAttrib(deviceVAO_, a.location);
        glVertexArrayAttribFormat(deviceVAO_, a.location, a.components, GL_FLOAT, GL_FALSE,
                                  a.offset);
        glVertexArrayAttribBinding(deviceVAO_, a.location, 0);
    }

    glCreateSamplers(1, &linearSampler_);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

bool DevicePass::syncMesh(const std::shared_ptr<const LaunchDeviceMesh>& mesh) {
    // A failed upload leaves the buffer name at 0, so the same mesh is refused on later frames
    // without another try. Holding the shared pointer also keeps a new mesh from reusing the old
    // one's address and passing for it.
    if (mesh == uploadedMesh_) return deviceVB_ != 0;
    glDeleteBuffers(1, &deviceVB_);
    glDeleteBuffers(1, &deviceIB_);
    deviceVB_ = deviceIB_ = 0;
    uploadedMesh_ = mesh;
    if (!mesh || mesh->vertices.empty() || mesh->indices.empty()) return false;
    // Surface that other boxes hide would only be shaded to be overwritten.
    const LaunchDeviceMesh drawn = trimCoveredFaces(*mesh);
    drainErrors();
    glCreateBuffers(1, &deviceVB_);
    glNamedBufferStorage(deviceVB_, drawn.vertices.size() * sizeof(LaunchVertex),
                         drawn.vertices.data(), 0);
    std::vector<std::uint32_t> chassis, screen, mixed;
    const auto& v = drawn.vertices;
    // A face's own values: the specialised programs take them from one corner.
    const auto sameFace = [](const LaunchVertex& p, const LaunchVertex& q) {
        return p.normal == q.normal && p.color == q.color && p.matTag == q.matTag &&
               p.roughness == q.roughness;
    };
    // An incomplete last triangle is dropped: with 8 indices the loop runs for i = 0 and 3, and
    // stops at 6 because 6 + 2 is not below 8.
    for (std::size_t i = 0; i + 2 < drawn.indices.size(); i += 3) {
        const std::uint32_t a = drawn.indices[i], b = drawn.indices[i + 1],
                            c = drawn.indices[i + 2];
        // An index beyond the vertices would make the GPU read outside the buffer, so its whole
        // triangle is skipped.
        if (a >= v.size() || b >= v.size() || c >= v.size()) continue;
        // Comparing two corners with the first is enough to show that all three agree. A triangle
        // that fails goes to the mixed group whatever its tag, since a one-corner program would
        // lose its variation.
        const bool oneFace = sameFace(v[a], v[b]) && sameFace(v[a], v[c]);
        auto& group = !oneFace ? mixed : isScreenTag(v[a].matTag) ? screen : chassis;
        group.insert(group.end(), {a, b, c});
    }
    // The counts are taken before the other groups are appended, because chassis then grows into
    // the complete index list.
    chassisCount_ = static_cast<GLsizei>(chassis.size());
    screenCount_ = static_cast<GLsizei>(screen.size());
    mixedCount_ = static_cast<GLsizei>(mixed.size());
    chassis.insert(chassis.end(), screen.begin(), screen.end());
    chassis.insert(chassis.end(), mixed.begin(), mixed.end());
    glCreateBuffers(1, &deviceIB_);
    glNamedBufferStorage(deviceIB_, chassis.size() * sizeof(std::uint32_t), chassis.data(), 0);
    // Reached with an error or with no usable triangle. Clearing both names makes later calls with
    // this mesh return false.
    if (glGetError() != GL_NO_ERROR || chassisCount_ + screenCount_ + mixedCount_ == 0) {
        glDeleteBuffers(1, &deviceVB_);
        glDeleteBuffers(1, &deviceIB_);
        deviceVB_ = deviceIB_ = 0;
        return false;
    }
    glVertexArrayVertexBuffer(deviceVAO_, 0, deviceVB_, 0, sizeof(LaunchVertex));
    glVertexArrayElementBuffer(deviceVAO_, deviceIB_);
    return true;
}

void DevicePass::syncArtwork(const std::shared_ptr<const LaunchScreenArtwork>& artwork) {
    if (artwork == uploadedArtwork_) return;
    // A screen video's frames all have one size: their texture is kept and refilled.
    const bool sameSize = screenTexture_ && artwork && artwork->width == textureWidth_ &&
                          artwork->height == textureHeight_;
    // Texture storage is immutable, so another size needs a new texture. A null artwork also lands
    // here, which frees the old picture.
    if (!sameSize) {
        glDeleteTextures(1, &screenTexture_);
        screenTexture_ = 0;
    }
    uploadedArtwork_ = artwork;
    if (!artwork) return;
    drainErrors();
    if (!sameSize) {
        glCreateTextures(GL_TEXTURE_2D, 1, &screenTexture_);
        glTextureStorage2D(screenTexture_, 1, GL_RGBA8, artwork->width, artwork->height);
        textureWidth_ = artwork->width;
        textureHeight_ = artwork->height;
    }
    // A bound unpack buffer would turn the pixel pointer into an offset, and leftover row settings
    // would skew the picture. Rows are tightly packed at four bytes per pixel, so alignment 4 adds
    // no padding: 3 pixels take 12 bytes.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Row 0 of the picture (its top) goes to t = 0, so uv (0, 0) is the top-left corner.
    glTextureSubImage2D(screenTexture_, 0, 0, 0, artwork->width, artwork->height, GL_RGBA,
                        GL_UNSIGNED_BYTE, artwork->pixels.data());
    glTextureParameteri(screenTexture_, GL_TEXTURE_MAX_LEVEL, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &screenTexture_);
        screenTexture_ = 0;
        textureWidth_ = textureHeight_ = 0;
    }
}

void DevicePass::draw(float sampleAlpha) const {
    kDepthState.apply();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBindVertexArray(deviceVAO_);
    glBindTextureUnit(0, screenTexture_);
    glBindSampler(0, linearSampler_);
    // Each program must have its alpha uniform at location 0.
    for (GLuint program : {deviceChassisPSO_, deviceScreenPSO_, devicePSO_})
        glProgramUniform1f(program, 0, sampleAlpha);
    struct Group {
        GLuint program;
        GLsizei first, count;
    };
    // With counts 36, 12 and 6 the groups start at indices 0, 36 and 48, which are byte offsets 0,
    // 144 and 192 below.
    const Group groups[] = {{deviceChassisPSO_, 0, chassisCount_},
                            {deviceScreenPSO_, chassisCount_, screenCount_},
                            {devicePSO_, chassisCount_ + screenCount_, mixedCount_}};
    for (const Group& group : groups) {
        if (group.count == 0) continue;
        glUseProgram(group.program);
        glDrawElements(GL_TRIANGLES, group.count, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(group.first * sizeof(std::uint32_t)));
    }
    // A sampler left on the unit would override the filtering of whatever texture is bound there
    // next.
    glBindSampler(0, 0);
    glBindTextureUnit(0, 0);
    glDisable(GL_CULL_FACE);
}

}  // namespace vistrel::gl
