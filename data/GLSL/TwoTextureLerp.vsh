// Screen-space geometry: positions are already in clip space, no matrices.
attribute highp vec4 Vertex;
attribute mediump vec2 TexCoord0;
varying mediump vec2 vTexCoord0;

void main(void)
{
    vTexCoord0 = TexCoord0;
    gl_Position = Vertex;
}
