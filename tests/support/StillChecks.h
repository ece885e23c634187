#pragma once

#include <QImage>

// How far apart two pictures are, and whether a window or view shows the still that
// stands in for the clouds.

// The mean difference of all colour channels, in levels of 255, of two images of one size.
double meanDifference(const QImage &a, const QImage &b);

// The mean difference of all colour channels, in levels of 255, between shown and the
// still as it covers a view of shown's size. Drawn by GL or painted by the toolkit, a
// shown still is within 2; the clouds at a later time, a stretched or shifted still, or a
// plain colour are far beyond.
double differenceFromStill(const QImage &shown);
