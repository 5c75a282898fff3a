#pragma once

#include <mutex>

#include "governor/KytSceneGeometry.h"

// Shared part of the parametric primitives: the mesh is built on first request and kept until a
// setter changes a parameter, so geometry reused across many nodes is built once. data() is safe
// to call from several threads at once; setters are not.
class KytScenePrimitive : public KytSceneGeometry {
  public:
    std::shared_ptr<const KytSceneGeometryData> data() const final;

  protected:
    KytScenePrimitive() = default;
    KytScenePrimitive(const KytScenePrimitive& other);
    KytScenePrimitive& operator=(const KytScenePrimitive& other);

    virtual std::shared_ptr<const KytSceneGeometryData> build() const = 0;
    void parametersChanged();

  private:
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const KytSceneGeometryData> built_;
};

// Parametric primitives. Setters keep parameters meaningful: a negative or NaN size or radius
// reads as 0 and a segment count below 1 as 1. Each builds positions, unit normals and texture
// coordinates, with counter-clockwise triangles seen from outside.

// Centred box; with a chamfer radius its edges and corners are rounded by chamferSegmentCount
// segments (the radius is limited to the smallest half extent). Six elements, one per face:
// +z, +x, -z, -x, +y, -y.
class KytSceneBox final : public KytScenePrimitive {
  public:
    KytSceneBox(float width = 1.0f, float height = 1.0f, float length = 1.0f,
                float chamferRadius = 0.0f);

    KytSceneGeometryKind kind() const override { return KytSceneGeometryKind::box; }

    float width() const { return width_; }
    float height() const { return height_; }
    float length() const { return length_; }
    float chamferRadius() const { return chamferRadius_; }
    int widthSegmentCount() const { return widthSegmentCount_; }
    int heightSegmentCount() const { return heightSegmentCount_; }
    int lengthSegmentCount() const { return lengthSegmentCount_; }
    int chamferSegmentCount() const { return chamferSegmentCount_; }
    void setWidth(float value);
    void setHeight(float value);
    void setLength(float value);
    void setChamferRadius(float value);
    void setWidthSegmentCount(int value);
    void setHeightSegmentCount(int value);
    void setLengthSegmentCount(int value);
    void setChamferSegmentCount(int value);

  private:
    std::shared_ptr<const KytSceneGeometryData> build() const override;

    float width_, height_, length_, chamferRadius_;
    int widthSegmentCount_ = 1, heightSegmentCount_ = 1, lengthSegmentCount_ = 1;
    int chamferSegmentCount_ = 5;
};

// Centred latitude-longitude sphere with segmentCount segments around (at least 3 are built) and
// half as many from pole to pole. One element.
class KytSceneSphere final : public KytScenePrimitive {
  public:
    explicit KytSceneSphere(float radius = 0.5f);

    KytSceneGeometryKind kind() const override { return KytSceneGeometryKind::sphere; }

    float radius() const { return radius_; }
    int segmentCount() const { return segmentCount_; }
    void setRadius(float value);
    void setSegmentCount(int value);

  private:
    std::shared_ptr<const KytSceneGeometryData> build() const override;

    float radius_;
    int segmentCount_ = 48;
};

// Centred upright cylinder. Three elements: side, top cap, bottom cap.
class KytSceneCylinder final : public KytScenePrimitive {
  public:
    KytSceneCylinder(float radius = 0.5f, float height = 1.0f);

    KytSceneGeometryKind kind() const override { return KytSceneGeometryKind::cylinder; }

    float radius() const { return radius_; }
    float height() const { return height_; }
    int radialSegmentCount() const { return radialSegmentCount_; }
    int heightSegmentCount() const { return heightSegmentCount_; }
    void setRadius(float value);
    void setHeight(float value);
    void setRadialSegmentCount(int value);
    void setHeightSegmentCount(int value);

  private:
    std::shared_ptr<const KytSceneGeometryData> build() const override;

    float radius_, height_;
    int radialSegmentCount_ = 48, heightSegmentCount_ = 1;
};

// Centred upright cone or frustum. Elements: side, then a cap for each radius above 0 (top first).
class KytSceneCone final : public KytScenePrimitive {
  public:
    KytSceneCone(float topRadius = 0.0f, float bottomRadius = 0.5f, float height = 1.0f);

    KytSceneGeometryKind kind() const override { return KytSceneGeometryKind::cone; }

    float topRadius() const { return topRadius_; }
    float bottomRadius() const { return bottomRadius_; }
    float height() const { return height_; }
    int radialSegmentCount() const { return radialSegmentCount_; }
    int heightSegmentCount() const { return heightSegmentCount_; }
    void setTopRadius(float value);
    void setBottomRadius(float value);
    void setHeight(float value);
    void setRadialSegmentCount(int value);
    void setHeightSegmentCount(int value);

  private:
    std::shared_ptr<const KytSceneGeometryData> build() const override;

    float topRadius_, bottomRadius_, height_;
    int radialSegmentCount_ = 48, heightSegmentCount_ = 1;
};

// Four-sided pyramid standing on its base at y = 0 with the apex at y = height. Five elements:
// the sides facing +z, +x, -z, -x, then the base.
class KytScenePyramid final : public KytScenePrimitive {
  public:
    KytScenePyramid(float width = 1.0f, float height = 1.0f, float length = 1.0f);

    KytSceneGeometryKind kind() const override { return KytSceneGeometryKind::pyramid; }

    float width() const { return width_; }
    float height() const { return height_; }
    float length() const { return length_; }
    void setWidth(float value);
    void setHeight(float value);
    void setLength(float value);

  private:
    std::shared_ptr<const KytSceneGeometryData> build() const override;

    float width_, height_, length_;
};

// One-sided rectangle in the xy plane facing +z. One element.
class KytScenePlane final : public KytScenePrimitive {
  public:
    KytScenePlane(float width = 1.0f, float height = 1.0f);

    KytSceneGeometryKind kind() const override { return KytSceneGeometryKind::plane; }

    float width() const { return width_; }
    float height() const { return height_; }
    int widthSegmentCount() const { return widthSegmentCount_; }
    int heightSegmentCount() const { return heightSegmentCount_; }
    void setWidth(float value);
    void setHeight(float value);
    void setWidthSegmentCount(int value);
    void setHeightSegmentCount(int value);

  private:
    std::shared_ptr<const KytSceneGeometryData> build() const override;

    float width_, height_;
    int widthSegmentCount_ = 1, heightSegmentCount_ = 1;
};
