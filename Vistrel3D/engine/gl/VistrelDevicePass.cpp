#include "engine/gl/VistrelDevicePass.h"

#include <array>
#include <cstdint>
#include <vector>

#include "engine/gl/VistrelGlProgram.h"

namespace vistrel::gl {
namespace {

bool isScreenTag(float tag) { return tag > 1.5f && tag < 2.5f; }

}  // namespace

DevicePass::~DevicePass() {
    for (GLuint program : {program_, chassisProgram_, screenProgram_})
        if (program) glDeleteProgram(program);
    glDeleteVertexArrays(1, &vertexArray_);
    const std::array<GLuint, 2> buffers{vertices_, indices_};
    glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    glDeleteSamplers(1, &sampler_);
    glDeleteTextures(1, &texture_);
}

bool DevicePass::build(const LaunchShaderSource& source) {
    program_ = linkProgram(source.devVertex, source.devFragment);
    if (!program_) return false;
    chassisProgram_ = linkProgram(variant(source.devVertex, "VT_DEVICE_PASS 1"),
                                  variant(source.devFragment, "VT_DEVICE_PASS 1"));
    screenProgram_ = linkProgram(variant(source.devVertex, "VT_DEVICE_PASS 2"),
                                 variant(source.devFragment, "VT_DEVICE_PASS 2"));
    if (!chassisProgram_ || !screenProgram_) return false;

    glCreateVertexArrays(1, &vertexArray_);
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
        glEnableVertexArrayAttrib(vertexArray_, a.location);
        glVertexArrayAttribFormat(vertexArray_, a.location, a.components, GL_FLOAT, GL_FALSE,
                                  a.offset);
        glVertexArrayAttribBinding(vertexArray_, a.location, 0);
    }

    glCreateSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

bool DevicePass::syncMesh(const std::shared_ptr<const LaunchDeviceMesh>& mesh) {
    if (mesh == uploadedMesh_) return vertices_ != 0;
    glDeleteBuffers(1, &vertices_);
    glDeleteBuffers(1, &indices_);
    vertices_ = indices_ = 0;
    uploadedMesh_ = mesh;
    if (!mesh || mesh->vertices.empty() || mesh->indices.empty()) return false;
    // Surface that other boxes hide would only be shaded to be overwritten.
    const LaunchDeviceMesh drawn = trimCoveredFaces(*mesh);
    drainErrors();
    glCreateBuffers(1, &vertices_);
    glNamedBufferStorage(vertices_, drawn.vertices.size() * sizeof(LaunchVertex),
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
    chassisCount_ = static_cast<GLsizei>(chassis.size());
    screenCount_ = static_cast<GLsizei>(screen.size());
    mixedCount_ = static_cast<GLsizei>(mixed.size());
    chassis.insert(chassis.end(), screen.begin(), screen.end());
    chassis.insert(chassis.end(), mixed.begin(), mixed.end());
    glCreateBuffers(1, &indices_);
    glNamedBufferStorage(indices_, chassis.size() * sizeof(std::uint32_t), chassis.data(), 0);
    if (glGetError() != GL_NO_ERROR || chassisCount_ + screenCount_ + mixedCount_ == 0) {
        glDeleteBuffers(1, &vertices_);
        glDeleteBuffers(1, &indices_);
        vertices_ = indices_ = 0;
        return false;
    }
    glVertexArrayVertexBuffer(vertexArray_, 0, vertices_, 0, sizeof(LaunchVertex));
    glVertexArrayElementBuffer(vertexArray_, indices_);
    return true;
}

void DevicePass::syncArtwork(const std::shared_ptr<const LaunchScreenArtwork>& artwork) {
    if (artwork == uploadedArtwork_) return;
    glDeleteTextures(1, &texture_);
    texture_ = 0;
    uploadedArtwork_ = artwork;
    if (!artwork) return;
    drainErrors();
    glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
    glTextureStorage2D(texture_, 1, GL_RGBA8, artwork->width, artwork->height);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Row 0 of the picture (its top) goes to t = 0, so uv (0, 0) is the top-left corner.
    glTextureSubImage2D(texture_, 0, 0, 0, artwork->width, artwork->height, GL_RGBA,
                        GL_UNSIGNED_BYTE, artwork->pixels.data());
    glTextureParameteri(texture_, GL_TEXTURE_MAX_LEVEL, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture_);
        texture_ = 0;
    }
}

void DevicePass::draw(float sampleAlpha) const {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBindVertexArray(vertexArray_);
    glBindTextureUnit(0, texture_);
    glBindSampler(0, sampler_);
    for (GLuint program : {chassisProgram_, screenProgram_, program_})
        glProgramUniform1f(program, 0, sampleAlpha);
    struct Group {
        GLuint program;
        GLsizei first, count;
    };
    const Group groups[] = {{chassisProgram_, 0, chassisCount_},
                            {screenProgram_, chassisCount_, screenCount_},
                            {program_, chassisCount_ + screenCount_, mixedCount_}};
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

}  // namespace vistrel::gl
