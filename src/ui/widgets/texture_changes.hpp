// Textures uploaded under an id that a later frame's draw data may reuse. The native runner
// skips drawing a frame whose draw data did not change; a new picture behind the same texture
// id would not show in the draw data, so its upload asks for the next frame to be drawn.
// GUI thread only.
#pragma once

namespace morvel::ui {

void note_texture_changed();
// Whether a texture changed since the last call; the flag is cleared.
bool take_texture_changed();

// A new texture of `width` × `height` unmultiplied RGBA pixels, row by row, with linear
// filtering and clamped edges; the texture bound before stays bound. Notes the change.
unsigned int upload_rgba_texture(const unsigned char* pixels, int width, int height);

}  // namespace morvel::ui
