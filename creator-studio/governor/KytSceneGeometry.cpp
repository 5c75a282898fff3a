/*
 * Looks up geometry sources by semantic and validates caller-given geometry before it is frozen.
 * The constructor checks every source first, because the vertex count used for the index checks
 * depends on a valid component count. Only data that passes everything is moved into shared,
 * constant storage.
 */
#include "governor/KytSceneGeometry.h"

#include <stdexcept>
#include <string>

// The result points into sources, so it is valid only while that vector is left unchanged.
const KytSceneGeometrySource* KytSceneGeometryData::firstSource(
    KytSceneSourceSemantic semantic) const {
    for (const auto& source : sources) {
        if (source.semantic == semantic) return &source;
    }
    return nullptr;
}

KytSceneCustomGeometry::KytSceneCustomGeometry(KytSceneGeometryData data) {
    for (std::size_t i = 0; i < data.sources.size(); ++i) {
        const auto& source = data.sources[i];
        if (source.componentsPerVector < 1 || source.componentsPerVector > 4) {
            throw std::invalid_argument("geometry source " + std::to_string(i) + " has " +
                                        std::to_string(source.componentsPerVector) +
                                        " components per vector; 1 to 4 are allowed");
        }
        // The range check above must come first, as zero components would make this a modulo by
        // zero. Ten floats at 3 per vector leave one over and are rejected.
        if (source.data.size() % std::size_t(source.componentsPerVector) != 0) {
            throw std::invalid_argument("geometry source " + std::to_string(i) +
                                        " holds a partial vector");
        }
    }
    const auto* vertices = data.firstSource(KytSceneSourceSemantic::vertex);
    const std::int64_t vertexCount = vertices ? vertices->vectorCount() : 0;
    for (std::size_t e = 0; e < data.elements.size(); ++e) {
        const auto& indices = data.elements[e].indices;
        // An empty element draws nothing, so it is accepted even without a vertex source.
        if (indices.empty()) continue;
        if (!vertices) {
            throw std::invalid_argument("geometry has triangles but no vertex source");
        }
        if (indices.size() % 3 != 0) {
            throw std::invalid_argument("geometry element " + std::to_string(e) +
                                        " is not a whole number of triangles");
        }
        for (auto index : indices) {
            // Indices count from zero: with 8 vertices, 7 passes and 8 throws.
            if (std::int64_t(index) >= vertexCount) {
                throw std::invalid_argument("geometry element " + std::to_string(e) +
                                            " refers to vertex " + std::to_string(index) + " of " +
                                            std::to_string(vertexCount));
            }
        }
    }
    data_ = std::make_shared<const KytSceneGeometryData>(std::move(data));
}
