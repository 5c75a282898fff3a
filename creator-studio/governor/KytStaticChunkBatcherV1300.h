#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "governor/KytDrawCallAuditReceiptV1300.h"
#include "governor/KytSceneNode.h"

// Cuts draw calls for static scenery: groups nodes' geometry into chunks under a vertex budget and
// flattens each chunk into one node. Stateless; call from the thread that owns the scene.
struct KytStaticChunkBatcherV1300 {
    KytStaticChunkBatcherV1300() = delete;

    struct Batch {
        std::vector<std::shared_ptr<KytSceneNode>> chunks;
        KytDrawCallAuditReceiptV1300 receipt;
    };

    // Vertex estimate of one geometry by kind (not what its mesh builder makes).
    static std::int64_t estimateGeometryVertices(const KytSceneGeometry& geometry);
    // Estimate of the node's own geometry plus those of all its descendants.
    static std::int64_t estimateVertexCount(const KytSceneNode& of);

    // Chunks of at most maxVertsPerChunk estimated vertices (a node over the limit gets a chunk of
    // its own), in input order, each a flattened node with shadows off and the given category
    // mask. With disableBackfaceDoubleSided, opaque alpha-blended chunk materials turn
    // single-sided. The input nodes are left as they were; the caller swaps them for the chunks.
    // Throws std::invalid_argument for a null node before doing any work.
    static Batch batchStaticNodes(const std::vector<std::shared_ptr<KytSceneNode>>& nodes,
                                  std::int64_t maxVertsPerChunk, std::uint64_t categoryBitMask,
                                  bool disableBackfaceDoubleSided);
};
