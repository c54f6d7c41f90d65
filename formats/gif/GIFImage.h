// Unit GIFImage: GIF 87a/89a pictures. Include this header to use the unit: the object model,
// colour tables, extension blocks, reading, writing, drawing and animation.
#pragma once

#include "GIFColorMap.h"
#include "GIFExtensions.h"
#include "GIFModel.h"
#include "GIFPainter.h"
#include "GIFTypes.h"
