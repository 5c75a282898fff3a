/*
 * Keeps a scene tree consistent while nodes are attached, detached and destroyed, and merges a
 * subtree into one mesh. Parents own children through shared pointers and children point back with
 * a bare pointer, so every edit has to change both sides together. Flattening first walks the
 * subtree into a list of meshes with accumulated transforms. It then goes over that list twice:
 * once to count vertices and see which streams survive, once to write them. Both passes must skip
 * the same parts, because the second writes into buffers sized by the first.
 */
#include "governor/KytSceneNode.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

KytSceneNode::KytSceneNode(std::shared_ptr<KytSceneGeometry> geometry)
    : geometry(std::move(geometry)) {}

KytSceneNode::~KytSceneNode() {
    // Children that die with this node hand their own children over first, so tearing down a deep
    // tree takes a loop rather than one nested destructor call per level.
    std::vector<std::shared_ptr<KytSceneNode>> pending = std::move(children_);
    // For a chain A-B-C with no outside owners, destroying A puts B in the list, B hands over C
    // before it dies, and C then dies childless, so the depth of nested destructor calls stays
    // constant.
    while (!pending.empty()) {
        auto node = std::move(pending.back());
        pending.pop_back();
        // A child that someone else still owns outlives this node, and its bare parent pointer
        // would dangle if it were not cleared here.
        node->parent_ = nullptr;
        // The reference was moved out of the list, so a count of 1 means this local is the last
        // owner. With any other owner the child survives and must keep its own subtree.
        if (node.use_count() == 1) {
            for (auto& child : node->children_) pending.push_back(std::move(child));
            node->children_.clear();
        }
    }
}

// Both checks run before anything changes, so a rejected child stays where it was. Adding a node
// that is already a child here moves it to the end of the list.
void KytSceneNode::addChildNode(std::shared_ptr<KytSceneNode> child) {
    if (!child) throw std::invalid_argument("cannot add a null child node");
    // Walks from this node up to the root, so the cost grows with depth. Meeting the child on the
    // way means that attaching it would close a loop.
    for (const KytSceneNode* n = this; n; n = n->parent_) {
        if (n == child.get()) {
            throw std::invalid_argument("a node cannot become a child of itself or its descendant");
        }
    }
    // The by-value parameter holds a reference, so the child survives even if its old parent was
    // the only other owner.
    child->removeFromParentNode();
    child->parent_ = this;
    children_.push_back(std::move(child));
}

// Does nothing for a node without a parent. The order of the remaining siblings is kept.
void KytSceneNode::removeFromParentNode() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& sibling) { return sibling.get() == this; });
    // Cleared before the erase, since the erase may destroy this object.
    parent_ = nullptr;
    // Erasing may drop the last owner of this node: nothing of `this` is touched afterwards.
    if (it != siblings.end()) siblings.erase(it);
}

namespace {

// The shared data pointer keeps this mesh alive even if the geometry later replaces its own. The
// geometry pointer is borrowed and relies on the tree staying unchanged while parts are in use.
struct Part {
    std::shared_ptr<const KytSceneGeometryData> data;
    const KytSceneGeometry* geometry;
    KytSceneMatrix4 transform;
};

// Pre-order, children in order, with an explicit stack so deep trees cannot exhaust the call stack.
std::vector<Part> collectParts(const KytSceneNode& root) {
    std::vector<Part> parts;
    // Starting from identity leaves the root's own transform out: parts end up in the root's
    // space, not its parent's.
    std::vector<std::pair<const KytSceneNode*, KytSceneMatrix4>> pending{
        {&root, KytSceneMatrix4::identity()}};
    while (!pending.empty()) {
        // Copied out, because the pop destroys the entry and the pushes below may reallocate the
        // list.
        auto [node, transform] = pending.back();
        pending.pop_back();
        if (node->geometry) {
            // A geometry shared by two nodes gives two parts, each with its own transform.
            parts.push_back({node->geometry->data(), node->geometry.get(), transform});
        }
        const auto& children = node->childNodes();
        // Pushed last to first so that the first child is popped first: for children A and B, A
        // and its whole subtree come out before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            pending.emplace_back(it->get(), transform * (*it)->transform);
        }
    }
    return parts;
}

// The source of `semantic` that belongs to every vertex of `data`, or null.
const KytSceneGeometrySource* matchingSource(const KytSceneGeometryData& data,
                                             KytSceneSourceSemantic semantic,
                                             std::int64_t vertexCount) {
    // A source whose length differs from the vertex count is treated as absent, so callers may
    // index it with any vertex index.
    const auto* source = data.firstSource(semantic);
    return source && source->vectorCount() == vertexCount ? source : nullptr;
}

// Components that the source lacks read as 0, so a two-component texcoord gives z = 0. The index
// must be in range; it is not checked here.
KytSceneVector3 vectorAt(const KytSceneGeometrySource& source, std::int64_t index) {
    const int n = source.componentsPerVector;
    const float* v = source.data.data() + index * n;
    return {v[0], n > 1 ? v[1] : 0.0f, n > 2 ? v[2] : 0.0f};
}

}  // namespace

std::shared_ptr<KytSceneNode> KytSceneNode::flattenedClone() const {
    auto clone = std::make_shared<KytSceneNode>();
    clone->name = name;
    clone->transform = transform;
    clone->castsShadow = castsShadow;
    clone->categoryBitMask = categoryBitMask;

    const auto parts = collectParts(*this);

    // Optional streams are all or nothing: one part without matching normals drops normals from
    // the whole result, since a merged stream must cover every vertex.
    bool allNormals = true, allTexcoords = true, anyVertices = false;
    std::int64_t totalVertices = 0;
    for (const auto& part : parts) {
        const auto* vertices = part.data->firstSource(KytSceneSourceSemantic::vertex);
        if (!vertices) continue;
        const auto count = vertices->vectorCount();
        anyVertices = anyVertices || count > 0;
        totalVertices += count;
        allNormals =
            allNormals && matchingSource(*part.data, KytSceneSourceSemantic::normal, count);
        allTexcoords =
            allTexcoords && matchingSource(*part.data, KytSceneSourceSemantic::texcoord, count);
    }
    if (!anyVertices) return clone;
    // Exactly 2^32 vertices still pass, as the highest index is then 2^32 - 1.
    if (totalVertices > (std::int64_t(1) << 32)) {
        throw std::length_error("flattened geometry has more vertices than 32-bit indices address");
    }

    KytSceneGeometryData merged;
    // Streams are sized once and written in place.
    std::vector<float> positions(std::size_t(totalVertices) * 3);
    std::vector<float> normals(allNormals ? std::size_t(totalVertices) * 3 : 0);
    std::vector<float> texcoords(allTexcoords ? std::size_t(totalVertices) * 2 : 0);
    std::uint32_t written = 0;
    std::vector<std::shared_ptr<KytSceneMaterial>> materials;
    // Keyed by address: two materials with equal contents but separate objects keep separate
    // elements.
    std::unordered_map<const KytSceneMaterial*, std::size_t> elementOfMaterial;

    for (const auto& part : parts) {
        const auto& data = *part.data;
        const auto* vertices = data.firstSource(KytSceneSourceSemantic::vertex);
        if (!vertices) continue;
        const auto count = vertices->vectorCount();
        // Position of this part's first vertex in the merged streams. If 24 vertices precede it,
        // its local index 3 becomes 27.
        const std::uint32_t base = written;
        written += std::uint32_t(count);
        float* out = positions.data() + std::size_t(base) * 3;
        for (std::int64_t i = 0; i < count; ++i, out += 3) {
            const auto p = part.transform.transformPoint(vectorAt(*vertices, i));
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
        }
        if (allNormals) {
            const auto* source = matchingSource(data, KytSceneSourceSemantic::normal, count);
            // Computed once per part instead of once per vertex, with the renormalising done in
            // the loop.
            const auto normalMatrix = part.transform.normalMatrix();
            out = normals.data() + std::size_t(base) * 3;
            for (std::int64_t i = 0; i < count; ++i, out += 3) {
                const auto n = normalMatrix.transformDirection(vectorAt(*source, i));
                const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                // A zero-length result gets scale 0, so a collapsed transform gives a zero normal
                // instead of dividing by zero.
                const float scale = length > 0.0f && std::isfinite(length) ? 1.0f / length : 0.0f;
                out[0] = n.x * scale;
                out[1] = n.y * scale;
                out[2] = n.z * scale;
            }
        }
        if (allTexcoords) {
            const auto* source = matchingSource(data, KytSceneSourceSemantic::texcoord, count);
            out = texcoords.data() + std::size_t(base) * 2;
            for (std::int64_t i = 0; i < count; ++i, out += 2) {
                const auto t = vectorAt(*source, i);
                out[0] = t.x;
                out[1] = t.y;
            }
        }

        // A mirroring transform turns faces inside out unless the winding is reversed.
        const bool mirrored = part.transform.linearDeterminant() < 0.0f;
        const auto& partMaterials = part.geometry->materials;
        for (std::size_t e = 0; e < data.elements.size(); ++e) {
            const auto& indices = data.elements[e].indices;
            if (indices.empty()) continue;
            // Materials repeat when there are fewer than elements: with two materials, elements 0
            // to 5 use 0, 1, 0, 1, 0, 1. Elements without a material share the null key and so one
            // default material.
            const KytSceneMaterial* material =
                partMaterials.empty() ? nullptr : partMaterials[e % partMaterials.size()].get();
            // The stored number is the next free element index. Materials and merged elements must
            // grow together, as that number is the position in both.
            auto [slot, isNew] = elementOfMaterial.try_emplace(material, materials.size());
            if (isNew) {
                materials.push_back(material ? std::make_shared<KytSceneMaterial>(*material)
                                             : std::make_shared<KytSceneMaterial>());
                merged.elements.emplace_back();
            }
            auto& triangles = merged.elements[slot->second].indices;
            // One or two leftover indices are ignored: seven indices give two triangles.
            for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
                // Custom geometry is checked on construction; this guards other subclasses.
                if (std::int64_t(std::max({indices[t], indices[t + 1], indices[t + 2]})) >= count) {
                    continue;
                }
                const std::uint32_t a = base + indices[t];
                const std::uint32_t b = base + indices[t + 1];
                const std::uint32_t c = base + indices[t + 2];
                triangles.push_back(a);
                triangles.push_back(mirrored ? c : b);
                triangles.push_back(mirrored ? b : c);
            }
        }
    }

    merged.sources.push_back({KytSceneSourceSemantic::vertex, 3, std::move(positions)});
    if (allNormals)
        merged.sources.push_back({KytSceneSourceSemantic::normal, 3, std::move(normals)});
    if (allTexcoords) {
        merged.sources.push_back({KytSceneSourceSemantic::texcoord, 2, std::move(texcoords)});
    }
    auto geometry = std::make_shared<KytSceneCustomGeometry>(std::move(merged));
    // Material k belongs to element k, the pairing set up when the slots were created.
    geometry->materials = std::move(materials);
    clone->geometry = std::move(geometry);
    return clone;
}
