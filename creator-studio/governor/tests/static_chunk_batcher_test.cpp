/*
 * Tests how scene geometry is given a vertex estimate, how a list of nodes is merged into chunks
 * under a vertex limit, and how the receipt of that merge converts to and from JSON. The early
 * tests use tables worked out by hand, including thresholds, empty subtrees, null nodes and a tree
 * deep enough to exhaust the stack. The last test feeds seeded random trees both to the batcher
 * and to a simple double-precision model of the same rule, then compares receipts, vertices and
 * materials. That model takes its estimates from the generator that built the geometry, not from
 * the code under test. Snapshots taken before and after the call show whether the input nodes and
 * materials were left alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "governor/KytScenePrimitives.h"
#include "governor/KytStaticChunkBatcherV1300.h"

namespace {

using Batcher = KytStaticChunkBatcherV1300;
using Receipt = KytDrawCallAuditReceiptV1300;
using S = KytSceneSourceSemantic;
using M = KytSceneMatrix4;

// Puts the vertices at (0,0,0), (1,0,0), (2,0,0) and so on. A count of 0 still adds a vertex
// source, only an empty one, which the estimate treats differently from having no vertex source at
// all.
std::shared_ptr<KytSceneCustomGeometry> customWithVertices(int count) {
    KytSceneGeometryData data;
    KytSceneGeometrySource vertices{S::vertex, 3, {}};
    for (int i = 0; i < count; ++i) vertices.data.insert(vertices.data.end(), {float(i), 0, 0});
    data.sources.push_back(std::move(vertices));
    return std::make_shared<KytSceneCustomGeometry>(std::move(data));
}

// One row of the estimate table. It holds a factory, not a finished geometry, so the object is
// built when the row is checked.
struct EstimateCase {
    const char* name;
    std::function<std::shared_ptr<KytSceneGeometry>()> make;
    std::int64_t expected;
};

// Returns a factory that default-constructs a T and applies the edit on each call. The edit is
// captured by copy, so the factory stays valid after the temporary lambda passed in is gone.
template <typename T, typename Edit>
std::function<std::shared_ptr<KytSceneGeometry>()> edited(Edit edit) {
    return [edit] {
        auto geometry = std::make_shared<T>();
        edit(*geometry);
        return geometry;
    };
}

TEST(StaticChunkBatcherEstimate, CountsEachGeometryKindByItsRule) {
    // The expected numbers follow these rules. A box is 24, plus 48 per chamfer segment once the
    // radius exceeds 0.0001. A sphere is (n + 1) squared and a cylinder or cone (n + 1) * 4, with
    // n raised to at least 3. A pyramid is 16 and a plane 4. Custom geometry counts the vectors of
    // its first vertex source, or 24 if it has none. So a sphere of 2 segments gives 4 * 4 = 16,
    // and one of 48 gives 49 * 49 = 2401.
    const std::vector<EstimateCase> cases = {
        {"box without chamfer", edited<KytSceneBox>([](auto&) {}), 24},
        {"box chamfer 0.00005", edited<KytSceneBox>([](auto& b) { b.setChamferRadius(0.00005f); }),
         24},
        {"box chamfer at the threshold",
         edited<KytSceneBox>([](auto& b) { b.setChamferRadius(0.0001f); }), 24},
        {"box chamfer just above, 1 segment", edited<KytSceneBox>([](auto& b) {
             // The comparison is strict: 0.0001 itself still gives 24, while 0.00011 adds 48 * 1
             // for a total of 72.
             b.setChamferRadius(0.00011f);
             b.setChamferSegmentCount(1);
         }),
         72},
        {"box chamfer 0.1, 5 segments", edited<KytSceneBox>([](auto& b) {
             // 24 + 48 * 5 = 264.
             b.setChamferRadius(0.1f);
             b.setChamferSegmentCount(5);
         }),
         264},
        {"box chamfer with 0 segments reads 1", edited<KytSceneBox>([](auto& b) {
             // A segment count of 0 gives the same 72 as a count of 1, so a chamfered box never
             // falls back to the plain 24.
             b.setChamferRadius(0.1f);
             b.setChamferSegmentCount(0);
         }),
         72},
        {"box face segments do not count",
         edited<KytSceneBox>([](auto& b) { b.setWidthSegmentCount(10); }), 24},
        {"sphere of 1 segment", edited<KytSceneSphere>([](auto& s) { s.setSegmentCount(1); }), 16},
        {"sphere of 2 segments", edited<KytSceneSphere>([](auto& s) { s.setSegmentCount(2); }), 16},
        {"sphere of 3 segments", edited<KytSceneSphere>([](auto& s) { s.setSegmentCount(3); }), 16},
        {"sphere of 4 segments", edited<KytSceneSphere>([](auto& s) { s.setSegmentCount(4); }), 25},
        {"sphere of 48 segments", edited<KytSceneSphere>([](auto& s) { s.setSegmentCount(48); }),
         2401},
        {"cylinder of 2 segments",
         edited<KytSceneCylinder>([](auto& c) { c.setRadialSegmentCount(2); }), 16},
        {"cylinder of 3 segments",
         edited<KytSceneCylinder>([](auto& c) { c.setRadialSegmentCount(3); }), 16},
        {"cylinder of 48 segments, 5 rows", edited<KytSceneCylinder>([](auto& c) {
             // (48 + 1) * 4 = 196. The 5 height rows do not enter the result.
             c.setRadialSegmentCount(48);
             c.setHeightSegmentCount(5);
         }),
         196},
        {"cone of 1 segment", edited<KytSceneCone>([](auto& c) { c.setRadialSegmentCount(1); }),
         16},
        {"cone of 10 segments", edited<KytSceneCone>([](auto& c) { c.setRadialSegmentCount(10); }),
         44},
        {"pyramid", edited<KytScenePyramid>([](auto&) {}), 16},
        {"segmented plane", edited<KytScenePlane>([](auto& p) {
             // Subdividing the plane leaves its estimate at 4.
             p.setWidthSegmentCount(7);
             p.setHeightSegmentCount(3);
         }),
         4},
        {"custom without sources",
         [] { return std::make_shared<KytSceneCustomGeometry>(KytSceneGeometryData{}); }, 24},
        {"custom with only normals",
         [] {
             // Normals are not counted: the two vectors here would give 2, but without a vertex
             // source the fallback of 24 applies.
             return std::make_shared<KytSceneCustomGeometry>(
                 KytSceneGeometryData{{{S::normal, 3, {0, 0, 1, 0, 1, 0}}}, {}});
         },
         24},
        {"custom of 3 vertices", [] { return customWithVertices(3); }, 3},
        {"custom with an empty vertex source", [] { return customWithVertices(0); }, 0},
        {"custom: the first vertex source counts",
         [] {
             // The first vertex source has two components per vector, so its four floats make 2
             // vertices. The normals before it and the three-vertex source after it must both be
             // ignored.
             return std::make_shared<KytSceneCustomGeometry>(
                 KytSceneGeometryData{{{S::normal, 3, {0, 0, 1}},
                                       {S::vertex, 2, {0, 0, 1, 0}},
                                       {S::vertex, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2}}},
                                      {}});
         },
         2},
    };
    for (const auto& c : cases) {
        // The shared pointer returned by the factory is a temporary that lives until the call has
        // finished, so the reference passed in stays valid.
        EXPECT_EQ(Batcher::estimateGeometryVertices(*c.make()), c.expected) << c.name;
    }
}

// The custom geometry sits on an inner node and has a child of its own, so the sum must take in a
// node's geometry as well as its descendants. Its 3 vertices count as 3 here, whereas grouping
// into chunks would raise them to 4.
TEST(StaticChunkBatcherEstimate, SumsASubtreeWithoutTheMinimumOfFour) {
    auto root = std::make_shared<KytSceneNode>();
    auto custom = std::make_shared<KytSceneNode>(customWithVertices(3));
    auto sphere = std::make_shared<KytSceneSphere>();
    sphere->setSegmentCount(4);
    custom->addChildNode(std::make_shared<KytSceneNode>(sphere));
    root->addChildNode(custom);
    root->addChildNode(std::make_shared<KytSceneNode>(std::make_shared<KytScenePlane>()));
    EXPECT_EQ(Batcher::estimateVertexCount(*root), 3 + 25 + 4);
    EXPECT_EQ(Batcher::estimateVertexCount(KytSceneNode{}), 0);
}

// A node whose subtree is estimated at `vertices` (0: no geometry at all; split over a child
// when above 8, so nesting is exercised).
std::shared_ptr<KytSceneNode> nodeOf(int vertices) {
    // The empty child makes the walk descend a level and still find nothing.
    if (vertices == 0) {
        auto node = std::make_shared<KytSceneNode>();
        node->addChildNode(std::make_shared<KytSceneNode>());
        return node;
    }
    // Sizes below 4 are kept as they are, so that the table can show the batcher raising them:
    // nodeOf(1) weighs 4 when grouped.
    if (vertices <= 8) return std::make_shared<KytSceneNode>(customWithVertices(vertices));
    // Both parts hold at least 4 vertices, so the per-geometry minimum never alters the total. For
    // example 9 becomes 4 + 5, and 600 becomes 4 + 596.
    auto node = std::make_shared<KytSceneNode>(customWithVertices(4));
    node->addChildNode(std::make_shared<KytSceneNode>(customWithVertices(vertices - 4)));
    return node;
}

// Checks grouping by hand-worked totals. A listed node is never split between chunks, and a chunk
// is closed only when it already holds something and the next node would push it over the limit.
TEST(StaticChunkBatcher, GroupsNodesUnderTheLimitAndAudits) {
    struct Case {
        const char* name;
        std::vector<int> nodeVertices;
        std::int64_t limit;
        // In order: nodes given, chunks made, nodes per chunk rounded to one decimal, and half of
        // the summed estimates.
        Receipt expected;
    };
    // With a limit of 12, seven nodes of 4 fill chunks of 3, 3 and 1; 7 / 3 rounds to 2.3 and 28 /
    // 2 is 14. With a limit of 8, the sizes 4, 4, 8, 8, 8 make 4 chunks, and 5 / 4 = 1.25 must
    // become 1.3. Three nodes of 1 weigh 4 each, so the third opens a second chunk. Empty subtrees
    // still count as raw nodes, and when they leave no chunk at all the divisor is 1. An empty
    // list is its own case, with a factor of 1.0.
    const std::vector<Case> cases = {
        {"no nodes", {}, 1000, {0, 0, 1.0, 0}},
        {"three of 600 under 1000", {600, 600, 600}, 1000, {3, 3, 1.0, 900}},
        {"three of 600 under 2000", {600, 600, 600}, 2000, {3, 1, 3.0, 900}},
        {"seven into three", {4, 4, 4, 4, 4, 4, 4}, 12, {7, 3, 2.3, 14}},
        {"a half rounds away from zero", {4, 4, 8, 8, 8}, 8, {5, 4, 1.3, 16}},
        {"an oversized node stands alone", {100, 5000, 100}, 1000, {3, 3, 1.0, 2600}},
        {"every entry counts at least 4", {1, 1, 1}, 8, {3, 2, 1.5, 6}},
        {"empty subtrees add nothing", {0, 4, 0, 4}, 100, {4, 1, 4.0, 4}},
        {"only empty subtrees", {0, 0, 0, 0}, 100, {4, 0, 4.0, 0}},
        {"a limit of 0 closes before each geometry", {4, 4}, 0, {2, 2, 1.0, 4}},
        {"exactly at the limit stays together", {6, 4}, 10, {2, 1, 2.0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<KytSceneNode>> nodes;
        for (int v : c.nodeVertices) nodes.push_back(nodeOf(v));
        // The mask and the shadow flag on the chunks are checked below, so the mask passed here
        // has to match the 0x4 expected there.
        const auto batch = Batcher::batchStaticNodes(nodes, c.limit, 0x4, false);
        EXPECT_EQ(batch.receipt, c.expected);
        EXPECT_EQ(std::int64_t(batch.chunks.size()), c.expected.batchedChunkCount);
        for (const auto& chunk : batch.chunks) {
            EXPECT_FALSE(chunk->castsShadow);
            EXPECT_EQ(chunk->categoryBitMask, 0x4u);
            EXPECT_TRUE(chunk->childNodes().empty());
        }
    }
}

TEST(StaticChunkBatcher, HandlesVeryDeepTrees) {
    // Built from the leaf up, so each link is one step; walking, flattening and tearing this down
    // recursively would overflow the stack.
    constexpr int kDepth = 200000;
    auto root = std::make_shared<KytSceneNode>(std::make_shared<KytScenePlane>());
    // The old root is handed to its new parent before the handle moves up, so the chain always has
    // an owner. Every link adds 1 to z, which places the plane at about z = 200000 in world space.
    for (int i = 0; i < kDepth; ++i) {
        auto parent = std::make_shared<KytSceneNode>();
        parent->transform = M::translation(0.0f, 0.0f, 1.0f);
        parent->addChildNode(root);
        root = parent;
    }
    EXPECT_EQ(Batcher::estimateVertexCount(*root), 4);
    const auto batch = Batcher::batchStaticNodes({root}, 100, 1, true);
    // One node, one chunk, and a plane's 4 vertices halved to 2 triangles.
    EXPECT_EQ(batch.receipt, (Receipt{1, 1, 1.0, 2}));
    const auto* vertices = batch.chunks[0]->geometry->data()->firstSource(S::vertex);
    ASSERT_EQ(vertices->vectorCount(), 4);
    // Element 2 is the z of the first merged vertex, so this shows that all the transforms along
    // the chain were applied.
    EXPECT_NEAR(vertices->data[2], float(kDepth), 1.0f);
    // Releases the test's handle to the chain here, so that destroying it is a step of the test
    // itself.
    root.reset();
}

TEST(StaticChunkBatcher, RefusesANullNode) {
    // The null comes after a usable node, so a check of the first element alone would not be
    // enough.
    std::vector<std::shared_ptr<KytSceneNode>> nodes{nodeOf(4), nullptr};
    EXPECT_THROW(Batcher::batchStaticNodes(nodes, 100, 1, true), std::invalid_argument);
}

// The side change needs three things together: the flag is set, the blend mode is alpha and the
// transparency value is at least 0.98. Each failing row breaks just one of them, and 0.98 against
// 0.979 pins the limit as inclusive.
TEST(StaticChunkBatcher, TurnsOnlyOpaqueAlphaMaterialsSingleSided) {
    struct Case {
        float transparency;
        KytSceneBlendMode blendMode;
        bool disable;
        bool expectDoubleSided;
    };
    const Case cases[] = {
        {1.0f, KytSceneBlendMode::alpha, true, false},
        {0.98f, KytSceneBlendMode::alpha, true, false},
        {0.979f, KytSceneBlendMode::alpha, true, true},
        {1.0f, KytSceneBlendMode::add, true, true},
        {1.0f, KytSceneBlendMode::replace, true, true},
        {1.0f, KytSceneBlendMode::alpha, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.transparency << " mode " << int(c.blendMode) << " disable " << c.disable);
        auto material = std::make_shared<KytSceneMaterial>();
        material->transparency = c.transparency;
        material->blendMode = c.blendMode;
        material->isDoubleSided = true;
        auto plane = std::make_shared<KytScenePlane>();
        plane->materials = {material};
        const auto batch =
            Batcher::batchStaticNodes({std::make_shared<KytSceneNode>(plane)}, 100, 1, c.disable);
        ASSERT_EQ(batch.chunks.size(), 1u);
        ASSERT_EQ(batch.chunks[0]->geometry->materials.size(), 1u);
        EXPECT_EQ(batch.chunks[0]->geometry->materials[0]->isDoubleSided, c.expectDoubleSided);
        // The chunk must carry its own copy, since the input material may be shared with geometry
        // outside the batch.
        EXPECT_TRUE(material->isDoubleSided) << "the input's material was changed";
    }
}

TEST(StaticChunkBatcherReceipt, EncodesByFieldNameInOrder) {
    const Receipt receipt{7, 3, 2.3, 1234};
    // The ordered variant keeps keys in insertion order, so the dumped text also fixes the field
    // order. The default json type would sort the keys.
    const nlohmann::ordered_json json = receipt;
    EXPECT_EQ(json.dump(), R"({"rawNodeCount":7,"batchedChunkCount":3,"reductionFactor":2.3,)"
                           R"("totalTrianglesApprox":1234})");
    EXPECT_EQ(json.get<Receipt>(), receipt);

    // Its values differ from those in the JSON, so a partly finished decode would show up in the
    // final comparison.
    Receipt kept{1, 1, 1.0, 1};
    auto missing = json;
    // Removing the last field means a decoder that wrote straight into its target would already
    // have overwritten the first three before failing. The target must instead stay untouched when
    // decoding throws.
    missing.erase("totalTrianglesApprox");
    EXPECT_THROW(from_json(missing, kept), nlohmann::json::exception);
    auto wrongType = json;
    wrongType["rawNodeCount"] = "seven";
    EXPECT_THROW(from_json(wrongType, kept), nlohmann::json::exception);
    EXPECT_EQ(kept, (Receipt{1, 1, 1.0, 1}));
}

// ---- random trees against an independent model of the grouping rule

using DMat = std::array<double, 16>;  // row-major

// The model works in double so that its own rounding stays far below that of the float results it
// is compared with.
DMat toDouble(const M& m) {
    DMat d{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) d[r * 4 + c] = m.at(r, c);
    }
    return d;
}

DMat multiply(const DMat& a, const DMat& b) {
    // The zero fill is required, because the loop adds into the cells.
    DMat out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) out[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
        }
    }
    return out;
}

const DMat kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds random scenery and remembers, for each geometry, the estimate its parameters imply.
class SceneryGenerator {
  public:
    explicit SceneryGenerator(unsigned seed) : rng_(seed) {
        // One look that must become single sided, one that is too transparent, one with the wrong
        // blend mode, and one that qualifies but is single sided already.
        const std::array<std::tuple<float, KytSceneBlendMode, bool>, 4> looks{{
            {1.0f, KytSceneBlendMode::alpha, true},
            {0.5f, KytSceneBlendMode::alpha, true},
            {1.0f, KytSceneBlendMode::add, true},
            {0.99f, KytSceneBlendMode::alpha, false},
        }};
        for (const auto& [transparency, mode, doubleSided] : looks) {
            auto m = std::make_shared<KytSceneMaterial>();
            m->transparency = transparency;
            m->blendMode = mode;
            m->isDoubleSided = doubleSided;
            materials.push_back(m);
        }
    }

    // The depth bounds the recursion: at 0 a node gets no children. Shadow flags and masks vary at
    // random so that a chunk copying them from an input would be noticed; masks here run from 1 to
    // 8, while the test asks for values above 0x100.
    std::shared_ptr<KytSceneNode> tree(int depth) {
        auto node = std::make_shared<KytSceneNode>();
        node->transform = randomTransform();
        node->castsShadow = uniform(0, 1) == 1;
        node->categoryBitMask = std::uint64_t(uniform(1, 8));
        // About one node in four has no geometry, so transforms also have to carry through bare
        // nodes.
        if (uniform(0, 3) > 0) node->geometry = geometry();
        const int children = depth > 0 ? uniform(0, 3) : 0;
        for (int i = 0; i < children; ++i) node->addChildNode(tree(depth - 1));
        return node;
    }

    std::vector<std::shared_ptr<KytSceneMaterial>> materials;
    // Holds the plain estimate by geometry address, before the minimum of 4 is applied.
    std::map<const KytSceneGeometry*, std::int64_t> estimates;

  private:
    // The engine's sequence is fixed by the C++ standard, but the distributions are not, so one
    // seed can build different trees with another standard library.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    float real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }

    M randomTransform() {
        float ax = real(-1, 1), ay = real(-1, 1), az = real(-1, 1);
        // The small addend prevents division by zero when all three components are close to 0. The
        // axis therefore ends up slightly shorter than 1.
        const float n = std::sqrt(ax * ax + ay * ay + az * az) + 1e-3f;
        // About one transform in five mirrors x, so the merge also meets matrices with a negative
        // determinant.
        const float mirror = uniform(0, 4) == 0 ? -1.0f : 1.0f;
        return M::translation(real(-5, 5), real(-5, 5), real(-5, 5)) *
               M::rotation(real(-3, 3), {ax / n, ay / n, az / n}) *
               M::scale(mirror * real(0.5f, 2), real(0.5f, 2), real(0.5f, 2));
    }

    std::shared_ptr<KytSceneGeometry> geometry() {
        // Now and then reuse a geometry, as scenery does.
        if (!made_.empty() && uniform(0, 5) == 0)
            return made_[std::size_t(uniform(0, int(made_.size()) - 1))];
        std::shared_ptr<KytSceneGeometry> g;
        std::int64_t estimate = 0;
        switch (uniform(0, 6)) {
            case 0: {
                auto box =
                    std::make_shared<KytSceneBox>(real(0.1f, 2), real(0.1f, 2), real(0.1f, 2));
                const bool chamfered = uniform(0, 1) == 1;
                const int segments = uniform(1, 4);
                if (chamfered) box->setChamferRadius(real(0.01f, 0.3f));
                // The segment count is set even without a chamfer, where it must have no effect.
                // With a chamfer, 2 segments give 24 + 48 * 2 = 120.
                box->setChamferSegmentCount(segments);
                estimate = chamfered ? 24 + 48 * segments : 24;
                g = box;
                break;
            }
            case 1: {
                auto sphere = std::make_shared<KytSceneSphere>(real(0.1f, 2));
                const int segments = uniform(1, 16);
                sphere->setSegmentCount(segments);
                // Fewer than 3 segments count as 3: 2 gives 4 * 4 = 16, and 16 gives 17 * 17 =
                // 289.
                const int side = (segments < 3 ? 3 : segments) + 1;
                estimate = side * side;
                g = sphere;
                break;
            }
            case 2: {
                auto cylinder = std::make_shared<KytSceneCylinder>(real(0.1f, 1), real(0.1f, 2));
                const int segments = uniform(1, 24);
                cylinder->setRadialSegmentCount(segments);
                estimate = ((segments < 3 ? 3 : segments) + 1) * 4;
                g = cylinder;
                break;
            }
            case 3: {
                auto cone =
                    std::make_shared<KytSceneCone>(real(0, 1), real(0.1f, 1), real(0.1f, 2));
                const int segments = uniform(1, 24);
                cone->setRadialSegmentCount(segments);
                estimate = ((segments < 3 ? 3 : segments) + 1) * 4;
                g = cone;
                break;
            }
            case 4:
                g = std::make_shared<KytScenePyramid>(real(0.1f, 2), real(0.1f, 2), real(0.1f, 2));
                estimate = 16;
                break;
            case 5:
                g = std::make_shared<KytScenePlane>(real(0.1f, 2), real(0.1f, 2));
                estimate = 4;
                break;
            default: {
                const int vertices = uniform(-1, 6);  // -1: no vertex source at all
                KytSceneGeometryData data;
                if (vertices >= 0) {
                    KytSceneGeometrySource source{S::vertex, 3, {}};
                    for (int i = 0; i < 3 * vertices; ++i) source.data.push_back(real(-1, 1));
                    data.sources.push_back(std::move(source));
                    // The triangle uses indices 0 to 2, so it is added only when those vertices
                    // exist. Smaller geometries contribute vertices but no element, and hence no
                    // material.
                    if (vertices >= 3) data.elements.push_back({{0, 1, 2}});
                }
                g = std::make_shared<KytSceneCustomGeometry>(std::move(data));
                // 0 and -1 differ: an empty vertex source is estimated at 0, a missing one at 24.
                estimate = vertices >= 0 ? vertices : 24;
                break;
            }
        }
        const int materialCount = uniform(0, 2);
        // The picks are independent, so a geometry can list the same material twice, and a list of
        // none is possible too.
        for (int i = 0; i < materialCount; ++i) {
            g->materials.push_back(materials[std::size_t(uniform(0, int(materials.size()) - 1))]);
        }
        estimates[g.get()] = estimate;
        // Keeping the geometry alive here also protects the map: its address cannot be freed and
        // given to a later geometry with another estimate.
        made_.push_back(g);
        return g;
    }

    std::mt19937 rng_;
    std::vector<std::shared_ptr<KytSceneGeometry>> made_;
};

struct RefEntry {
    const KytSceneGeometry* geometry;
    DMat world;
    std::int64_t estimate;
};

// Visits a node before its children, and the children in order. The merged vertices are compared
// position by position, so this order is part of what is tested.
void collectReference(const KytSceneNode& node, const DMat& parent, const SceneryGenerator& gen,
                      std::vector<RefEntry>& out) {
    // Parent times local, with translation in the last column. Each listed node starts from the
    // identity, so anything above it in a scene has no influence.
    const DMat world = multiply(parent, toDouble(node.transform));
    if (node.geometry) {
        // The minimum of 4 applies to each geometry, not to the node's sum: two custom geometries
        // of 1 vertex weigh 8.
        out.push_back({node.geometry.get(), world,
                       std::max<std::int64_t>(gen.estimates.at(node.geometry.get()), 4)});
    }
    for (const auto& child : node.childNodes()) collectReference(*child, world, gen, out);
}

struct ReferenceBatch {
    std::vector<std::vector<RefEntry>> chunks;
    Receipt receipt;
};

// Adds the listed nodes one at a time to an open chunk. Each entry weighs at least 4, so the count
// is above 0 exactly when the open chunk has entries, and no empty chunk is ever stored.
ReferenceBatch referenceBatch(const std::vector<std::shared_ptr<KytSceneNode>>& nodes,
                              std::int64_t limit, const SceneryGenerator& gen) {
    ReferenceBatch ref;
    std::vector<RefEntry> current;
    std::int64_t count = 0, total = 0;
    for (const auto& node : nodes) {
        std::vector<RefEntry> entries;
        collectReference(*node, kIdentity, gen, entries);
        std::int64_t sum = 0;
        for (const auto& e : entries) sum += e.estimate;
        // Requiring a non-empty chunk lets an oversized node in alone. The comparison is strict,
        // so a sum equal to the limit stays together.
        if (count > 0 && count + sum > limit) {
            ref.chunks.push_back(std::move(current));
            // A moved-from vector has an unspecified content, so it is cleared before being filled
            // again.
            current.clear();
            count = 0;
        }
        current.insert(current.end(), entries.begin(), entries.end());
        count += sum;
        total += sum;
    }
    // The last chunk has no following node to close it.
    if (!current.empty()) ref.chunks.push_back(std::move(current));
    const auto n = std::int64_t(nodes.size());
    const auto c = std::int64_t(ref.chunks.size());
    // A list made up of empty subtrees yields no chunks; dividing by 1 then gives the node count
    // as the factor. The caller passes at least one node.
    const double perChunk = double(n) / double(c > 0 ? c : 1);
    // Adding 0.5 before the floor rounds halves up: 1.25 becomes 12.5, then 13, then 1.3. The
    // triangle figure is an integer division, so a total of 25 gives 12.
    ref.receipt = {n, c, std::floor(perChunk * 10.0 + 0.5) / 10.0, total / 2};
    return ref;
}

// What must stay the same on an input node. Parent, children and geometry are recorded by address,
// so detaching, reparenting or replacing any of them breaks equality.
struct NodeState {
    const KytSceneNode* node;
    const KytSceneNode* parent;
    std::string name;
    M transform;
    bool castsShadow;
    std::uint64_t categoryBitMask;
    const KytSceneGeometry* geometry;
    std::vector<const KytSceneNode*> children;
    bool operator==(const NodeState&) const = default;
};

// Appends the whole subtree in a fixed order, which lets two snapshots be compared as plain
// vectors.
void snapshot(const KytSceneNode& node, std::vector<NodeState>& out) {
    NodeState state{&node,
                    node.parent(),
                    node.name,
                    node.transform,
                    node.castsShadow,
                    node.categoryBitMask,
                    node.geometry.get(),
                    {}};
    for (const auto& child : node.childNodes()) state.children.push_back(child.get());
    out.push_back(state);
    for (const auto& child : node.childNodes()) snapshot(*child, out);
}

TEST(StaticChunkBatcher, MatchesAnIndependentModelOnRandomTrees) {
    const std::int64_t limits[] = {0, 40, 150, 600, 1000000};
    int chunksChecked = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SceneryGenerator gen(seed);
        std::vector<std::shared_ptr<KytSceneNode>> nodes;
        // Lists run from 1 to 18 nodes with tree depths of 0 to 3.
        const int count = 1 + int(seed % 17);
        for (int i = 0; i < count; ++i) nodes.push_back(gen.tree(int(seed % 4)));
        // Some inputs still sit in a scene: the batch must not take them out.
        auto scene = std::make_shared<KytSceneNode>();
        // Takes the nodes at even positions; those at odd positions stay without a parent.
        // Snapshots therefore cover the scene once and then the odd nodes separately.
        for (std::size_t i = 0; i < nodes.size(); i += 2) scene->addChildNode(nodes[i]);

        std::vector<NodeState> before;
        snapshot(*scene, before);
        for (std::size_t i = 1; i < nodes.size(); i += 2) snapshot(*nodes[i], before);
        // Copies the values, since the originals are shared with the input geometries and a change
        // would otherwise go unseen.
        std::vector<KytSceneMaterial> materialsBefore;
        for (const auto& m : gen.materials) materialsBefore.push_back(*m);

        // The limit repeats every 5 seeds and the flag every 3, so 30 seeds meet each of the 15
        // pairings twice.
        const std::int64_t limit = limits[seed % 5];
        const bool disable = seed % 3 != 0;
        const std::uint64_t mask = 0x100 + seed;
        const auto batch = Batcher::batchStaticNodes(nodes, limit, mask, disable);
        const auto ref = referenceBatch(nodes, limit, gen);

        EXPECT_EQ(batch.receipt, ref.receipt);
        // A mismatch stops the test, because the loop indexes both lists with the same number.
        ASSERT_EQ(batch.chunks.size(), ref.chunks.size());
        for (std::size_t c = 0; c < ref.chunks.size(); ++c) {
            SCOPED_TRACE(testing::Message() << "chunk " << c);
            const auto& chunk = *batch.chunks[c];
            EXPECT_FALSE(chunk.castsShadow);
            EXPECT_EQ(chunk.categoryBitMask, mask);
            EXPECT_TRUE(chunk.childNodes().empty());
            // World transforms are baked into the vertices, so the chunk itself must add none.
            EXPECT_EQ(chunk.transform, M::identity());

            // Expected merged vertices and materials, in entry order.
            std::vector<std::array<double, 3>> expected;
            std::vector<const KytSceneMaterial*> expectedMaterials;
            for (const auto& entry : ref.chunks[c]) {
                const auto data = entry.geometry->data();
                if (const auto* v = data->firstSource(S::vertex)) {
                    for (std::int64_t i = 0; i < v->vectorCount(); ++i) {
                        const float* p = v->data.data() + 3 * i;
                        const auto& w = entry.world;
                        expected.push_back({w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + w[3],
                                            w[4] * p[0] + w[5] * p[1] + w[6] * p[2] + w[7],
                                            w[8] * p[0] + w[9] * p[1] + w[10] * p[2] + w[11]});
                    }
                }
                const auto& mats = entry.geometry->materials;
                for (std::size_t e = 0; e < data->elements.size(); ++e) {
                    // Elements without indices are skipped before a material is looked up, so they
                    // add no material to the merged geometry.
                    if (data->elements[e].indices.empty()) continue;
                    const KytSceneMaterial* m =
                        mats.empty() ? nullptr : mats[e % mats.size()].get();
                    // Materials are merged by address in order of first use, so two separate
                    // objects with equal values remain two entries.
                    if (std::find(expectedMaterials.begin(), expectedMaterials.end(), m) ==
                        expectedMaterials.end()) {
                        expectedMaterials.push_back(m);
                    }
                }
            }
            // A chunk can have weight but no vertices, for instance when it holds only custom
            // geometry without a vertex source, estimated at 24. It still counts in the receipt
            // but carries no geometry.
            if (expected.empty()) {
                EXPECT_EQ(chunk.geometry, nullptr);
                continue;
            }
            ASSERT_NE(chunk.geometry, nullptr);
            const auto data = chunk.geometry->data();
            const auto* merged = data->firstSource(S::vertex);
            ASSERT_EQ(merged->vectorCount(), std::int64_t(expected.size()));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                for (int k = 0; k < 3; ++k) {
                    const double want = expected[i][std::size_t(k)];
                    // The tolerance grows with the coordinate, as float error does: 0.0001 near 0,
                    // and 0.001 for a value of 9.
                    ASSERT_NEAR(merged->data[3 * i + std::size_t(k)], want,
                                1e-4 * (1 + std::fabs(want)))
                        << "vertex " << i;
                }
            }
            const auto& materials = chunk.geometry->materials;
            ASSERT_EQ(materials.size(), expectedMaterials.size());
            for (std::size_t m = 0; m < materials.size(); ++m) {
                // Elements without a material are expected to get a default one, which then goes
                // through the same single-sided rule.
                KytSceneMaterial want =
                    expectedMaterials[m] ? *expectedMaterials[m] : KytSceneMaterial{};
                if (disable && want.transparency >= 0.98f &&
                    want.blendMode == KytSceneBlendMode::alpha) {
                    want.isDoubleSided = false;
                }
                EXPECT_EQ(*materials[m], want) << "material " << m;
                // The merged material must be a separate object even when no value in it changed.
                EXPECT_NE(materials[m].get(), expectedMaterials[m]);
            }
            // Counts only chunks that passed through the vertex and material comparison; those
            // without geometry have already been skipped.
            ++chunksChecked;
        }

        std::vector<NodeState> after;
        snapshot(*scene, after);
        // Must walk the nodes in the same order as the first snapshot, as the two vectors are
        // compared element by element.
        for (std::size_t i = 1; i < nodes.size(); i += 2) snapshot(*nodes[i], after);
        EXPECT_TRUE(before == after) << "an input node changed";
        for (std::size_t m = 0; m < gen.materials.size(); ++m) {
            EXPECT_EQ(*gen.materials[m], materialsBefore[m])
                << "input material " << m << " changed";
        }
    }
    // The seeds must reach real chunks, or the comparison above proves nothing.
    EXPECT_GT(chunksChecked, 60);
}

}  // namespace
