#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "governor/KytSceneMaterial.h"

// What the vectors of a geometry source describe.
enum class KytSceneSourceSemantic { vertex, normal, texcoord };

// One per-vertex attribute stream: vectorCount vectors of componentsPerVector floats each.
struct KytSceneGeometrySource {
    KytSceneSourceSemantic semantic = KytSceneSourceSemantic::vertex;
    int componentsPerVector = 3;
    std::vector<float> data;

    std::int64_t vectorCount() const {
        return componentsPerVector > 0 ? std::int64_t(data.size()) / componentsPerVector : 0;
    }
};

// A triangle list; element i of a geometry is drawn with material i modulo the material count.
struct KytSceneGeometryElement {
    std::vector<std::uint32_t> indices;
};

// Sources and elements of a geometry, immutable once built so geometries can share them.
struct KytSceneGeometryData {
    std::vector<KytSceneGeometrySource> sources;
    std::vector<KytSceneGeometryElement> elements;

    // First source of the semantic, or null.
    const KytSceneGeometrySource* firstSource(KytSceneSourceSemantic semantic) const;
};

enum class KytSceneGeometryKind { box, sphere, cylinder, cone, pyramid, plane, custom };

// Renderable shape with its materials. Primitives keep parameters and build their vertices on
// request; custom geometry holds the sources it was given. Not thread safe for concurrent writes.
class KytSceneGeometry {
  public:
    virtual ~KytSceneGeometry() = default;

    virtual KytSceneGeometryKind kind() const = 0;
    // Vertices and triangles; primitives build them anew from their current parameters.
    virtual std::shared_ptr<const KytSceneGeometryData> data() const = 0;

    std::vector<std::shared_ptr<KytSceneMaterial>> materials;

  protected:
    KytSceneGeometry() = default;
    KytSceneGeometry(const KytSceneGeometry&) = default;
    KytSceneGeometry& operator=(const KytSceneGeometry&) = default;
};

// Geometry from caller-given sources and triangle elements.
class KytSceneCustomGeometry final : public KytSceneGeometry {
  public:
    // Throws std::invalid_argument when a source's components are not 1 to 4, its data is not a
    // whole number of vectors, an element is not whole triangles, an index is past the first vertex
    // source, or elements exist without a vertex source.
    explicit KytSceneCustomGeometry(KytSceneGeometryData data);

    KytSceneGeometryKind kind() const override { return KytSceneGeometryKind::custom; }
    std::shared_ptr<const KytSceneGeometryData> data() const override { return data_; }

  private:
    std::shared_ptr<const KytSceneGeometryData> data_;
};
