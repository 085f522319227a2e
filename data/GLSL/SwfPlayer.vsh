// The movie player's geometry: twips through the display's world-view-projection, the vertex
// colour and the texture coordinate passed on as they are.
attribute highp vec4 Vertex;
attribute lowp vec4 Color;
attribute mediump vec2 TexCoord0;
uniform highp mat4 WorldViewProjectionMatrix;

varying lowp vec4 vColor;
varying mediump vec2 vTexCoord0;

void main(void)
{
    vColor = Color;
    vTexCoord0 = TexCoord0;
    gl_Position = WorldViewProjectionMatrix * Vertex;
}
