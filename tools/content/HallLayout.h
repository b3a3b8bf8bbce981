#pragma once
// Dimensions of the column hall, in metres (y up). A court open to the sky is
// ringed by two storeys of galleries on a 3.2 m grid: columns stand on the
// court's edge, the galleries run between them and the outer walls.
namespace HallLayout {

constexpr float bay = 3.2f;

// The court: column centre lines on its four edges.
constexpr float courtWest = -7.6f, courtEast = 11.6f;
constexpr float courtNorth = -8.0f, courtSouth = 8.0f;

// Inner faces of the outer walls.
constexpr float outerWest = -10.8f, outerEast = 14.8f;
constexpr float outerNorth = -11.2f, outerSouth = 11.2f;
constexpr float outerWallThickness = 0.6f;

// Ground storey.
constexpr float plinthTop = 0.16f;
constexpr float groundCapitalTop = 2.65f;
constexpr float springLine = 2.75f;  // top of the imposts, where the arches spring
constexpr float archRadius = 1.3f;
constexpr float arcadeHalfThickness = 0.3f;
constexpr float groundCeiling = 4.15f;

// Upper storey.
constexpr float upperFloor = 4.5f;
constexpr float stringCourseTop = 4.7f;
constexpr float pedestalTop = 5.55f;
constexpr float upperCapitalTop = 7.85f;
constexpr float upperCeiling = 8.15f;
constexpr float roofTop = 8.65f;
constexpr float parapetTop = 9.2f;

// The low dais in the north gallery on which a box stands (its top is the box's floor).
constexpr float daisTop = 0.1f;
constexpr float daisX = 5.5f, daisZ = -9.2f;

}  // namespace HallLayout
