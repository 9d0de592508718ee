/*
 * Uploads pixels into new OpenGL textures and keeps one shared flag saying that a picture changed.
 * An upload raises the flag as its last step; taking it reads and clears it together, so several
 * changes between two takes count as one.
 */
#include "ui/widgets/texture_changes.hpp"

#include <GL/gl.h>

#include <utility>

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace morvel::ui {

namespace {
bool& texture_changed() {
    static bool changed = false;
    return changed;
}
}  // namespace

void note_texture_changed() {
    texture_changed() = true;
}

bool take_texture_changed() {
    return std::exchange(texture_changed(), false);
}

unsigned int upload_rgba_texture(const unsigned char* pixels, int width, int height) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded, so the default mipmap filter would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    note_texture_changed();
    return texture;
}

}  // namespace morvel::ui
