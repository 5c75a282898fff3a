#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "governor/KytSceneGeometry.h"
#include "governor/KytSceneMatrix4.h"

// A node of the scene tree: a transform relative to its parent, an optional shared geometry and
// owned children. Nodes have identity (no copies); a child knows its parent without owning it.
// Not thread safe: one thread edits a tree at a time.
class KytSceneNode {
  public:
    KytSceneNode() = default;
    explicit KytSceneNode(std::shared_ptr<KytSceneGeometry> geometry);
    ~KytSceneNode();
    KytSceneNode(const KytSceneNode&) = delete;
    KytSceneNode& operator=(const KytSceneNode&) = delete;

    std::string name;
    KytSceneMatrix4 transform;
    std::shared_ptr<KytSceneGeometry> geometry;
    bool castsShadow = true;
    std::uint64_t categoryBitMask = 1;

    const std::vector<std::shared_ptr<KytSceneNode>>& childNodes() const { return children_; }
    KytSceneNode* parent() const { return parent_; }

    // Appends the child, taking it from its previous parent first. Throws std::invalid_argument
    // for a null child or one that is this node or one of its ancestors (a tree has no cycles).
    void addChildNode(std::shared_ptr<KytSceneNode> child);
    void removeFromParentNode();

    // A new childless node with this node's name, transform, shadow and category settings and one
    // geometry merging every geometry of the subtree, with vertices moved into this node's space
    // (normals follow, mirrored parts keep their front faces). Triangles drawn with the same
    // material share an element; the clone's materials are copies, so editing them leaves the
    // original tree alone. No geometry when the subtree has no vertices. The tree is not changed.
    std::shared_ptr<KytSceneNode> flattenedClone() const;

  private:
    std::vector<std::shared_ptr<KytSceneNode>> children_;
    KytSceneNode* parent_ = nullptr;
};
