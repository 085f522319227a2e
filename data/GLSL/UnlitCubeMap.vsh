// A cube map looked up in the direction of the vertex from the object's origin (sky boxes).
attribute highp vec4 Vertex;
uniform highp mat4 WorldViewProjectionMatrix;
varying mediump vec3 vDirection;

void main(void)
{
    vDirection = Vertex.xyz;
    gl_Position = WorldViewProjectionMatrix * Vertex;
}
