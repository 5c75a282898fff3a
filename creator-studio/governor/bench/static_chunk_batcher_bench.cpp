/*
 * Times the merging of ten thousand small static nodes into chunks at two vertex limits. scenery()
 * builds the props before the timed loop starts, and every pass hands the same nodes to the
 * batcher, so the time covers batching and not the building of nodes. The chunk count and a node
 * rate are reported beside the time.
 */
#include <benchmark/benchmark.h>

#include "governor/KytScenePrimitives.h"
#include "governor/KytStaticChunkBatcherV1300.h"

namespace {

// A field of small static props: boxes, some with a plane or pyramid child, sharing a few
// geometries and materials as level scenery does.
std::vector<std::shared_ptr<KytSceneNode>> scenery(int count) {
    auto material = std::make_shared<KytSceneMaterial>();
    material->isDoubleSided = true;
    // Held as the base type so that both arms of the conditional that picks a geometry below share
    // a pointer type; plane is declared this way for the same reason.
    std::shared_ptr<KytSceneGeometry> box = std::make_shared<KytSceneBox>(1.0f, 1.0f, 1.0f);
    box->materials = {material};
    auto rounded = std::make_shared<KytSceneBox>(1.0f, 0.5f, 1.0f, 0.05f);
    rounded->setChamferSegmentCount(1);
    rounded->materials = {material};
    std::shared_ptr<KytSceneGeometry> plane = std::make_shared<KytScenePlane>();
    auto pyramid = std::make_shared<KytScenePyramid>();
    std::vector<std::shared_ptr<KytSceneNode>> nodes;
    nodes.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        auto node = std::make_shared<KytSceneNode>(i % 3 == 0 ? rounded : box);
        // The rotation applies first, so a prop turns about its own origin before it moves to its
        // place in rows of 100: node 205 turns by 0.2 and lands at x 5, z 2.
        node->transform = KytSceneMatrix4::translation(float(i % 100), 0.0f, float(i / 100)) *
                          KytSceneMatrix4::rotation(0.1f * float(i % 7), {0.0f, 1.0f, 0.0f});
        if (i % 2 == 0) {
            auto child = std::make_shared<KytSceneNode>(i % 4 == 0 ? plane : pyramid);
            child->transform = KytSceneMatrix4::translation(0.0f, 1.0f, 0.0f);
            node->addChildNode(child);
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

void BM_BatchTenThousandSmallNodes(benchmark::State& state) {
    const auto nodes = scenery(10000);
    const auto maxVerts = state.range(0);
    std::int64_t chunks = 0;
    for (auto _ : state) {
        auto batch = KytStaticChunkBatcherV1300::batchStaticNodes(nodes, maxVerts, 2, true);
        chunks = batch.receipt.batchedChunkCount;
        benchmark::DoNotOptimize(batch);
    }
    state.counters["chunks"] = double(chunks);
    // The rate counts top-level nodes; the 5000 children hanging under them are not in the figure.
    state.counters["nodes/s"] =
        benchmark::Counter(double(state.iterations()) * 10000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchTenThousandSmallNodes)->Arg(4096)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace
