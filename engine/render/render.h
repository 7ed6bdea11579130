#pragma once
// The render module: include this one header.
#include "engine/render/animator.h"
#include "engine/render/backends.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/image.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_system.h"
#include "engine/render/sprite_renderer.h"
