// Unlit geometry: position through the world-view-projection matrix, with the vertex colour
// (VERTEX_COLOR) and a texture coordinate through the texture matrix (TEXTURED) passed on.
attribute highp vec4 Vertex;
uniform highp mat4 WorldViewProjectionMatrix;

#ifdef VERTEX_COLOR
attribute lowp vec4 Color;
varying lowp vec4 vColor;
#endif

#ifdef TEXTURED
attribute mediump vec2 TexCoord0;
uniform highp mat4 TextureMatrix;
varying mediump vec2 vTexCoord0;
#endif

void main(void)
{
#ifdef VERTEX_COLOR
    vColor = Color;
#endif
#ifdef TEXTURED
    vTexCoord0 = (TextureMatrix * vec4(TexCoord0, 0.0, 1.0)).xy;
#endif
    gl_Position = WorldViewProjectionMatrix * Vertex;
}
