// The unit that makes PCX files load in every picture control (see MImage.cpp).
#pragma once
