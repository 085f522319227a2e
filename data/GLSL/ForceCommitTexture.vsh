// One point that samples the texture being committed, so that the driver uploads it.
attribute highp vec4 Vertex;
attribute mediump vec2 TexCoord0;
varying mediump vec2 vTexCoord0;

void main(void)
{
    vTexCoord0 = TexCoord0;
    gl_PointSize = 1.0;
    gl_Position = vec4(Vertex.xyz, 1.0);
}
