/*
 * Estimates how many vertices scene nodes hold and packs their geometry into flattened chunk nodes
 * under a vertex budget. Each input's subtree is walked to gather its geometries with their world
 * transforms, and these become direct children of an open chunk. When the next input would not
 * fit, the open chunk is flattened and handed out; whatever is still open at the end follows. The
 * chunk node and its running vertex count describe the same thing, so they have to be reset
 * together.
 */
#include "governor/KytStaticChunkBatcherV1300.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "governor/KytScenePrimitives.h"

namespace {

// Estimates of absurd segment counts can come near the 64-bit range; sums saturate rather than
// overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        // Addition can overflow only when both operands have the same sign, so the sign of b is
        // enough to pick the limit.
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// One geometry gathered from an input's subtree, held until it is known which chunk the whole
// input goes to.
struct GeometryEntry {
    std::shared_ptr<KytSceneGeometry> geometry;
    KytSceneMatrix4 transform;
    std::int64_t estimatedVertices;
};

// Pre-order walk (node, then children in order) handing each node its world transform, given that
// of the root; without recursion, so deep trees cannot exhaust the stack.
template <typename Visit>
void walk(const KytSceneNode& root, const KytSceneMatrix4& rootTransform, Visit visit) {
    std::vector<std::pair<const KytSceneNode*, KytSceneMatrix4>> pending{{&root, rootTransform}};
    while (!pending.empty()) {
        // Copied out rather than bound by reference: the pop destroys the stack entry, and the
        // pushes below may reallocate the vector.
        auto [node, world] = pending.back();
        pending.pop_back();
        visit(*node, world);
        const auto& children = node->childNodes();
        // Pushed last to first, so that the first child is popped next and its subtree is finished
        // before its siblings start.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            pending.emplace_back(it->get(), world * (*it)->transform);
        }
    }
}

void closeChunk(std::shared_ptr<KytSceneNode>& chunk, std::int64_t& count,
                std::uint64_t categoryBitMask, bool disableBackfaceDoubleSided,
                std::vector<std::shared_ptr<KytSceneNode>>& chunks) {
    // Inputs without geometry add no children, so a run of them yields no chunk at all.
    if (chunk->childNodes().empty()) return;
    auto clone = chunk->flattenedClone();
    clone->castsShadow = false;
    clone->categoryBitMask = categoryBitMask;
    if (disableBackfaceDoubleSided && clone->geometry) {
        for (auto& material : clone->geometry->materials) {
            if (material->transparency >= 0.98f &&
                material->blendMode == KytSceneBlendMode::alpha) {
                material->isDoubleSided = false;
            }
        }
    }
    chunks.push_back(std::move(clone));
    // A stale count here would make the next input look too big for a chunk that is in fact empty.
    chunk = std::make_shared<KytSceneNode>();
    count = 0;
}

}  // namespace

std::int64_t KytStaticChunkBatcherV1300::estimateGeometryVertices(
    const KytSceneGeometry& geometry) {
    // Cast rather than trust kind(): a geometry class of someone else's could claim any kind.
    if (const auto* box = dynamic_cast<const KytSceneBox*>(&geometry)) {
        if (box->chamferRadius() <= 0.0001f) return 24;
        // The default 5 chamfer segments give 24 + 48 * 5 = 264.
        return 24 + 48 * std::int64_t(box->chamferSegmentCount());
    }
    if (const auto* sphere = dynamic_cast<const KytSceneSphere*>(&geometry)) {
        // The 64-bit 1 widens the sum before it is squared: 48 segments give 49 * 49 = 2401, and
        // even the largest int gives 2^62, which still fits.
        const std::int64_t side = std::max(sphere->segmentCount(), 3) + std::int64_t(1);
        return side * side;
    }
    if (const auto* cylinder = dynamic_cast<const KytSceneCylinder*>(&geometry)) {
        return (std::max(cylinder->radialSegmentCount(), 3) + std::int64_t(1)) * 4;
    }
    if (const auto* cone = dynamic_cast<const KytSceneCone*>(&geometry)) {
        return (std::max(cone->radialSegmentCount(), 3) + std::int64_t(1)) * 4;
    }
    if (dynamic_cast<const KytScenePyramid*>(&geometry)) return 16;
    if (dynamic_cast<const KytScenePlane*>(&geometry)) return 4;
    // Other geometry classes are counted from their actual data; without a vertex source they
    // count as much as a plain box.
    const auto data = geometry.data();
    const auto* vertices = data->firstSource(KytSceneSourceSemantic::vertex);
    return vertices ? vertices->vectorCount() : 24;
}

std::int64_t KytStaticChunkBatcherV1300::estimateVertexCount(const KytSceneNode& of) {
    std::int64_t total = 0;
    walk(of, KytSceneMatrix4::identity(), [&](const KytSceneNode& node, const KytSceneMatrix4&) {
        if (node.geometry) total = saturatingAdd(total, estimateGeometryVertices(*node.geometry));
    });
    return total;
}

KytStaticChunkBatcherV1300::Batch KytStaticChunkBatcherV1300::batchStaticNodes(
    const std::vector<std::shared_ptr<KytSceneNode>>& nodes, std::int64_t maxVertsPerChunk,
    std::uint64_t categoryBitMask, bool disableBackfaceDoubleSided) {
    if (std::any_of(nodes.begin(), nodes.end(), [](const auto& node) { return !node; })) {
        throw std::invalid_argument("batchStaticNodes was given a null node");
    }
    Batch batch;
    if (nodes.empty()) {
        batch.receipt = {0, 0, 1.0, 0};
        return batch;
    }

    auto chunk = std::make_shared<KytSceneNode>();
    std::int64_t count = 0;
    std::int64_t total = 0;
    std::vector<GeometryEntry> entries;
    for (const auto& node : nodes) {
        entries.clear();
        std::int64_t sum = 0;
        // The input's parent transform is the identity: its world transform is its own.
        walk(*node, node->transform,
             [&](const KytSceneNode& visited, const KytSceneMatrix4& world) {
                 if (!visited.geometry) return;
                 // The floor of 4 keeps count above 0 whenever the chunk has children, which the
                 // check after the walk uses to tell that a chunk is open.
                 const auto estimate =
                     std::max<std::int64_t>(estimateGeometryVertices(*visited.geometry), 4);
                 entries.push_back({visited.geometry, world, estimate});
                 sum = saturatingAdd(sum, estimate);
             });
        // Decided for the input as a whole, so one input is not split across chunks. With a limit
        // of 100 and plain boxes of 24, four fit (96) and the fifth (120) closes the chunk first.
        // An input over the limit still goes in, because by then the chunk is empty.
        if (count > 0 && saturatingAdd(count, sum) > maxVertsPerChunk) {
            closeChunk(chunk, count, categoryBitMask, disableBackfaceDoubleSided, batch.chunks);
        }
        for (auto& entry : entries) {
            auto child = std::make_shared<KytSceneNode>(std::move(entry.geometry));
            child->transform = entry.transform;
            chunk->addChildNode(std::move(child));
        }
        count = saturatingAdd(count, sum);
        total = saturatingAdd(total, sum);
    }
    closeChunk(chunk, count, categoryBitMask, disableBackfaceDoubleSided, batch.chunks);

    const auto chunkCount = std::int64_t(batch.chunks.size());
    const auto rawNodeCount = std::int64_t(nodes.size());
    batch.receipt.rawNodeCount = rawNodeCount;
    batch.receipt.batchedChunkCount = chunkCount;
    // Rounded to one decimal: 10 nodes in 3 chunks give 3.33, kept as 3.3. The lower bound of 1
    // avoids dividing by zero when no input had geometry.
    batch.receipt.reductionFactor =
        std::round(double(rawNodeCount) / double(std::max<std::int64_t>(chunkCount, 1)) * 10.0) /
        10.0;
    // Two estimated vertices per triangle: a plain box of 24 counts as 12.
    batch.receipt.totalTrianglesApprox = total / 2;
    return batch;
}
