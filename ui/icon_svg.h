#pragma once

#include <QByteArray>
#include <QImage>

namespace kvz::ui {

// The scalable form of a drawn icon: an SVG document of the image's size whose background is
// the image's most frequent colour and whose other pixels are filled rectangles, one path per
// colour (runs of a row, joined with the identical runs of the rows below). Drawn at the
// image's size it gives back the image pixel for pixel; larger or smaller, the same shapes.
QByteArray iconSvg(const QImage& image);

}  // namespace kvz::ui
